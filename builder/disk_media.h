// The disks of a spanned set on this machine: one folder per disk, optionally a floppy image per
// disk, and reading either back as the medium of a drive.
#pragma once

#include <string>
#include <vector>

#include "builder/spanned_set.h"

// Checks that `dir` is empty or absent, and that the image tools are there when asked for;
// throws a ToolError before anything is written.
void check_disk_output(const std::string& dir, bool images);

// DIR/disk1, DIR/disk2, ...: each the root of a disk, with the disk's label in .windows-label
// (where Wine looks for the label of a drive mapped to a folder); with `images` also
// DIR/disk1.img, ...: FAT floppy images holding the same files under the disk's label.
void write_disk_set(const std::string& dir, const SpannedSet& set, bool images);

// A disk as a drive would show it: a folder of its files and its volume label.
struct DiskMedium {
  std::string folder;
  std::string label;
};

// A folder (its label from .windows-label, none without) or a floppy image, whose files are
// copied into a folder under `scratch`. Throws a ToolError for anything else.
DiskMedium read_disk(const std::string& path, const std::string& scratch);
