// The spanned mode of the extraction's fuzz target: an input's archive cut into the volumes of a
// disk set, whose disks go into drive E: as the program asks for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/desktop.h"

namespace walker_fuzz {

using Bytes = std::vector<uint8_t>;

// The setting bytes of a spanned input after the first three (see walker_fuzz.cpp), and the
// archive cut into its volumes.
struct SpannedInput {
  bool exe_volumes = false;
  bool ignore_to_give_up = false;    // give up at message 4 is Ignore
  bool unlabelled_disk = false;      // an empty drive is a disk with the label below instead
  bool unlabelled_is_other = false;  // and that disk is not the one asked for
  std::string label;                 // that disk's label, which may name any disk or none
  uint8_t failure = 0;               // the failing call, as in the plain mode
  uint8_t disk_answers = 0;          // two bits for each disk prompt, in turn
  std::vector<Bytes> volumes;        // one for each disk, the first on disk 1
  Bytes archive;                     // the volumes joined
};

// Reads a spanned input whose setting bytes start at `setting`; false when it is too short.
bool read_spanned_input(const uint8_t* setting, size_t size, SpannedInput& input);

// The set's disks as folders below `root`, one for each volume, and drive E:, a removable drive
// that holds one of them at a time.
class DiskDrive {
 public:
  explicit DiskDrive(std::filesystem::path root) : root_(std::move(root)) {}

  // Writes the disks' files anew: disk 1 holds `program` and, with .ZIP volumes, its first
  // volume beside it; every later disk its volume. Disk 1 goes into the drive.
  void lay_out(const SpannedInput& input, const Bytes& program, const std::string& program_name);
  // A new run: no prompt yet, nothing given up or taken as it was.
  void start_run();

  // The answer to a disk prompt (message 4 or 1 for a disk of the set in drive E:), with the disk
  // changed as the answer says; 0 for a box that is no disk prompt. After kMostPrompts prompts in
  // one run the user gives up, so that a run that would ask for ever ends.
  int answer(const desktop::Box& box);
  // Whether this box is a disk prompt that the user declined (Abort or Cancel).
  static bool declined(const desktop::Box& box);
  static bool is_disk_prompt(const desktop::Box& box);

  // Whether the program may have taken a disk that is not the one asked for as if it were: by
  // Ignore, or by the label the input gave it.
  bool took_other_disk() const { return took_other_; }
  // Whether the user answered Ignore at all in this run.
  bool ignored() const { return ignored_; }
  // Empty when every disk holds the files it was given, else what changed.
  std::string changes() const;

  static constexpr int kMostPrompts = 24;

 private:
  std::filesystem::path disk_folder(size_t n) const;
  void put_in(size_t n, bool labelled);
  void put_in_relabelled(size_t n, size_t asked);

  std::filesystem::path root_;
  const SpannedInput* input_ = nullptr;
  std::vector<std::vector<std::pair<std::string, Bytes>>> files_;
  size_t in_drive_ = 0;  // 0: none
  int prompts_ = 0;
  bool took_other_ = false;
  bool ignored_ = false;
};

}  // namespace walker_fuzz
