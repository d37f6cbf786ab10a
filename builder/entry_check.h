// The test of every entry before a self-extractor is written: names the stub would pass over or
// Windows would refuse, and data that disagrees with its CRC or sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/byte_io.h"
#include "builder/zip_intake.h"

// Lists in `problems` every entry whose name, in the code page, the stub would not extract as
// written: longer than 200 bytes, a NUL byte, a component that climbs ("..") or is a device
// name, an absolute or drive form, a ':' (a drive or a stream to Windows), a file name that
// differs from an earlier one only in case, which on Windows would overwrite it, or a file name
// that another entry needs as a folder (in any case: a folder entry, or a path through it).
// Entries whose names could not be converted are left out.
void check_entry_names(const IntakeArchive& archive, unsigned code_page,
                       std::vector<std::string>& problems);

class FileView;

// Inflates or copies each entry of `zip` as the stub would, decrypting with `password` when it
// is given (an encrypted entry is else checked only in its sizes), and throws a ToolError
// naming the first entry whose data does not give its declared size and CRC, whose deflate data
// is damaged or ends before the entry's compressed size, or whose password check fails. The data
// is read a piece at a time, and the entries are shared out to worker_count() threads; the error
// is always that of the first failing entry in the archive's order.
// Each thread reads through a copy of `zip`, which must not be used meanwhile.
void check_entry_data(const FileView& zip, const IntakeArchive& archive,
                      const std::string& password);

// Why the stub passes over an entry of this name (the name as the stub reads it, up to a NUL
// byte) on a system of this ANSI code page, or empty when it extracts it.
std::string why_passed_over(const std::string& name, unsigned code_page);

// The line that names such an entry and why, without the tool's prefix:
// "passing over 'NAME': WHY", the name as the stub reads it, in UTF-8 and escaped().
std::string passing_over_line(const std::string& name, unsigned code_page, const std::string& why);

struct ListedEntry;
using ListedEntryVisit = std::function<void(const ListedEntry&)>;

// What the stub's walk comes to: the files it will write and their bytes, which the progress
// line counts towards, and the entries it passes over.
struct WalkedCounts {
  uint64_t files = 0, bytes = 0;
  size_t passed_over = 0;
};
// Counts the entries `walk` visits (for_each_walked_entry), telling each one passed over on
// standard error (say_info, passing_over_line). A set's first disk tells no entries: when no file
// is met, the bytes are `recorded_total()`, its configuration block's total.
WalkedCounts count_walked_entries(unsigned code_page,
                                  const std::function<void(const ListedEntryVisit&)>& walk,
                                  const std::function<uint64_t()>& recorded_total);
