// The disks of a spanned set on this machine: one folder per disk, optionally a floppy image per
// disk, and reading either back as the medium of a drive.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "builder/spanned_set.h"
#include "builder/temporary_path.h"

// Checks that `dir` is empty or absent, and that the image tools are there when asked for;
// throws a ToolError before anything is written.
void check_disk_output(const std::string& dir, bool images);

// A set of disks as it is written: DIR/disk1, DIR/disk2, ..., each the root of a disk, with the
// disk's label in .windows-label (where Wine looks for the label of a drive mapped to a folder);
// with `images` also DIR/disk1.img, ...: FAT floppy images holding the same files under the
// disk's label. The files are written a piece at a time into a temporary folder (beside DIR, or
// in DIR when it is there already, empty), and the disks take DIR's place only once every one is
// complete: a failure, or SIGINT or SIGTERM, leaves no disk behind, nor the folders made for DIR.
class DiskSetWriter {
 public:
  DiskSetWriter(const std::string& dir, bool images);
  ~DiskSetWriter();
  DiskSetWriter(const DiskSetWriter&) = delete;
  DiskSetWriter& operator=(const DiskSetWriter&) = delete;

  // Starts the file `name` on disk n (from 1), whose folder is made with its first file; the
  // file before it is complete.
  void begin_file(size_t disk, const std::string& name);
  void write(const uint8_t* data, size_t size);
  // Completes disk n, whose files are those of `contents`: the program on disk 1 made
  // executable, its label, and its image.
  void end_disk(size_t disk, const Disk& contents);
  // Puts the disks in DIR.
  void complete();

 private:
  void close_file();
  std::string dir_;
  bool images_;
  bool dir_existed_;
  std::string made_folder_;  // the outermost folder made for DIR, removed on failure; or empty
  std::optional<TemporaryPath> folder_;
  std::FILE* file_ = nullptr;
  std::string file_shown_;  // the file's path as DIR will hold it, for messages
};

// A disk as a drive would show it: a folder of its files and its volume label.
struct DiskMedium {
  std::string folder;
  std::string label;
};

// A folder (its label from .windows-label, none without) or a floppy image, whose files are
// copied into a folder under `scratch`. Throws a ToolError for anything else.
DiskMedium read_disk(const std::string& path, const std::string& scratch);
