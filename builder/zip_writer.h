// Writing a ZIP archive from folders, in the form the stub extracts: local headers that carry
// CRC and sizes, stored or deflated entries, the traditional password scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/byte_io.h"
#include "builder/file_io.h"
#include "builder/folder_scan.h"
#include "builder/zip_intake.h"

// The level a build uses unless told otherwise; MAX_DEFLATE_LEVEL (deflate_piece.h) packs tighter
// at some more time.
const int DEFAULT_DEFLATE_LEVEL = 11;

struct ZipWriteSettings {
  int level = DEFAULT_DEFLATE_LEVEL;  // libdeflate's level, 1 to 12; 0 stores every entry
  std::string password;               // empty: no encryption
};

// What writing tells as it goes, on the thread that writes.
struct WriteWatch {
  std::function<void(uint64_t plain_bytes)> piece_written;
  // An entry complete: its name as the archive holds it (UTF-8), its sizes and method.
  std::function<void(const IntakeEntry& entry)> entry_written;
};

// Throws a ToolError for what makes the archive impossible: more than 65,535 entries, a file of
// 4 GiB or more (or more than that in all). Returns every name problem that only names from host
// folders have: a '\\', a name ending in a dot or blank, which Windows would drop, and a folder
// whose name differs from another's only in case. Every other name problem (lengths, devices,
// characters, files that differ only in case) is found once the names are in the target code
// page, so that the build lists them all together (BuildSettings::name_problems).
std::vector<std::string> check_extractable(const std::vector<FolderItem>& items);

// The archive's entries for the items, in their order: the host's names marked as UTF-8, the
// files' DOS times and modes, and records whose method, CRC and sizes writing fills in.
IntakeArchive folder_entries(const std::vector<FolderItem>& items,
                             const ZipWriteSettings& settings);

// Writes each entry's local header and data at the end of `out`, the files read, deflated and
// checked a piece at a time on worker_count() threads and written in order, so that the output
// is the same whatever the number of workers. A file is deflated where that makes it smaller,
// else stored. Fills in the entries' records, the offsets where they went and the total size.
// `entries` is folder_entries() of the same items, its names perhaps converted since.
void write_folder_entries(OutputSink& out, IntakeArchive& entries,
                          const std::vector<FolderItem>& items, const ZipWriteSettings& settings,
                          const WriteWatch& watch = {});

// The central directory and end record after the entries written, every local header's offset
// as it lies in `out`; returns the end record's offset in `out`.
uint64_t write_directory(OutputSink& out, const IntakeArchive& archive);

// An end-of-central-directory record with these fields and the archive's comment.
Bytes end_record(uint16_t disk, uint16_t directory_disk, uint16_t on_disk, uint16_t entries,
                 uint32_t directory_size, uint32_t directory_offset, const Bytes& comment);

// A whole archive of the items at the end of `out`, the names the host's (for a set of disks,
// which takes the archive in like any other).
void write_folder_zip(OutputSink& out, const std::vector<FolderItem>& items,
                      const ZipWriteSettings& settings, const WriteWatch& watch = {});
