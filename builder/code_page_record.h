// The code page a self-extractor was made for, recorded in its archive where the stub reads
// nothing, so that the tool can show and extract a package as its users see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "builder/zip_intake.h"

// Takes any record out of every central directory header, then puts this one into the first.
void record_code_page(IntakeArchive& archive, unsigned code_page);

// The code page a central directory header's extra field records; nothing unless the record is
// whole and names a code page this tool knows.
std::optional<unsigned> recorded_code_page(const uint8_t* extra, size_t length);
