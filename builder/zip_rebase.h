// Copying a taken-in archive's entries to their place in the self-extractor.
#pragma once

#include <functional>

#include "builder/file_io.h"
#include "builder/zip_intake.h"

// Writes each entry's local header, data and any data descriptor (in the stub's form) at the end
// of `out`, the data copied from `zip` a piece at a time; sets where each went.
// `copied` hears of each entry once it is in.
void copy_entries(OutputSink& out, FileView& zip, IntakeArchive& archive,
                  const std::function<void(const IntakeEntry&)>& copied = nullptr);
