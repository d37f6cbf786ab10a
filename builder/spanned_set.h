// Spanned disk sets: a self-extractor and its archive laid out on disks of a given size, and a
// split archive made by other tools joined back into one.
#pragma once

#include <string>
#include <vector>

#include "builder/self_extractor.h"
#include "builder/temporary_path.h"
#include "builder/zip_intake.h"

// The free space of a 1.44 MB diskette formatted with FAT: 2,847 clusters of 512 bytes.
const uint64_t FLOPPY_SIZE = 1457664;
// Labels number the disks with three digits.
const size_t MAX_DISKS = 999;

struct SpanSettings {
  uint64_t disk_size = 0;  // no volume file is larger; disk 1's files together are not either
  bool exe_volumes = false;
  std::string program_name = "SETUP.EXE";
};

struct DiskFile {
  std::string name;
  uint64_t size = 0;
};

struct Disk {
  std::string label;  // "PKBACK# 001", ...
  std::vector<DiskFile> files;
};

struct SpannedSet {
  std::vector<Disk> disks;
  size_t entries = 0;
};

// "1457664", "720k", "2m" or "floppy"; throws a UsageError for anything else.
uint64_t parse_disk_size(const std::string& text);

class DiskSetWriter;
class InputFile;

// Writes the set for this stub, header and archive to `disks`, and tells what it holds. No
// record (a local header with its name, extra field and encryption header, a data descriptor, a
// central header, the end record) is cut by a volume's end; only entries' data goes on from one
// disk to the next. The records carry the disk numbers and volume-relative offsets of a split
// archive. The set is laid out from the records' sizes first, so that a disk too small for the
// program or for a record, or more than 999 disks, is a ToolError before anything is written;
// then the archive is read again a piece at a time and each volume written as it fills.
// `contents` are the archive's, taken in from `zip`.
SpannedSet write_spanned_set(const Bytes& stub, const InputFile& zip,
                             const CheckedContents& contents, const BuildSettings& settings,
                             const SpanSettings& span, DiskSetWriter& disks);

// The volume label of disk n (from 1).
std::string disk_label(size_t n);

// True when `zip_path` is the last part of a split archive: a .z01 lies beside it. (An archive
// whose end record names a later disk without its parts there is refused when it is taken in.)
bool is_split_archive(const std::string& zip_path);
// The parts of a split archive (.z01, .z02, ..., then the .zip itself) joined into one archive
// with every offset counted from its start and every disk number 0, copied a piece at a time
// into a temporary file beside `output`, the build's own output, on the disk the user chose for
// it; the file goes with the object that is returned.
TemporaryPath join_split_archive(const std::string& zip_path, const std::string& output);
