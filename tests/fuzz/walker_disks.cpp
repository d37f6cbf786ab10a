// The spanned mode of the extraction's fuzz target: the disks cut from the input, and the user
// who changes them at the program's prompts.
#include "tests/fuzz/walker_disks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "startup/catalog.h"

namespace walker_fuzz {

namespace fs = std::filesystem;

namespace {

// Turns a spanned input into a disk set and plays the user who changes its disks.
// `read_spanned_input` splits the setting bytes from the archive and cuts that into volumes;
// `lay_out` writes one folder for each volume and puts disk 1 into the drive. During a run,
// `answer` recognises a disk prompt by its box type and text, changes the disk as the next two
// answer bits say and returns the button pressed. Call `start_run` before each run, since the
// prompt count and the two flags cover one run; `changes` compares the folders with the bytes kept
// in `files_`.
enum : size_t { kSpannedSettingBytes = 7, kMostCuts = 7 };
const char kDrive[] = "E:";

// What each pair of bits of the disk answers does at a prompt.
enum Choice { kDiskAskedFor, kAnotherDisk, kNoDisk, kGiveUp };

std::string disk_label(size_t n) {
  char label[16];
  std::snprintf(label, sizeof label, "PKBACK# %03u", static_cast<unsigned>(n));
  return label;
}

// Opened at its end so that `tellg` gives the size; a file that does not open yields no bytes.
Bytes read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void write_whole(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// `text` is catalog message n with a disk number and the drive filled in: the number, else 0.
int prompt_number(int n, const std::string& text) {
  const std::string pattern = catalog_text(n);
  const size_t at = pattern.find("%d");
  if (text.compare(0, at, pattern, 0, at) != 0) return 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str() + at, &end, 10);
  // Zero means "no disk prompt" to the callers, so a number of zero or less is refused too.
  if (end == text.c_str() + at || number <= 0) return 0;
  std::string rest = pattern.substr(at + 2);
  const size_t drive = rest.find("%s");
  if (drive != std::string::npos) rest.replace(drive, 2, kDrive);
  // The whole remainder must match, so text that only begins like the message is not taken for a
  // prompt.
  return rest == end ? static_cast<int>(number) : 0;
}

// The disk a prompt asks for, or 0; `wrong_disk` tells message 1 (another disk of the set is in
// the drive) from message 4 (no disk, or no label that names one).
int disk_asked(const desktop::Box& box, bool& wrong_disk) {
  if (box.type == (MB_ICONQUESTION | MB_ABORTRETRYIGNORE)) {
    wrong_disk = false;
    return prompt_number(4, box.text);
  }
  if (box.type == MB_OKCANCEL) {
    wrong_disk = true;
    return prompt_number(1, box.text);
  }
  return 0;
}

}  // namespace

bool read_spanned_input(const uint8_t* setting, size_t size, SpannedInput& input) {
  if (size < kSpannedSettingBytes) return false;
  const size_t cuts = setting[6] & kMostCuts;
  // With `setting[6]` at 0x1A there are 2 cuts and a label of 3 bytes: the label starts at 7 + 4 =
  // 11 and the archive at 14.
  const size_t label_at = kSpannedSettingBytes + 2 * cuts;
  const size_t header = label_at + (setting[6] >> 3);
  if (size < header) return false;
  input.label.assign(setting + label_at, setting + header);
  input.exe_volumes = (setting[3] & 7) == 7;
  input.ignore_to_give_up = (setting[3] & 0x08) != 0;
  input.unlabelled_disk = (setting[3] & 0x10) != 0;
  input.unlabelled_is_other = (setting[3] & 0x20) != 0;
  input.failure = setting[4];
  input.disk_answers = setting[5];
  input.archive.assign(setting + header, setting + size);
  input.volumes.clear();
  size_t at = 0;
  for (size_t i = 0; i < cuts; i++) {
    const size_t wanted = setting[kSpannedSettingBytes + 2 * i] |
                          size_t{setting[kSpannedSettingBytes + 2 * i + 1]} << 8;
    // Limited to what is left, so `at` never passes the end; once the archive is used up, later
    // volumes are empty.
    const size_t take = std::min(wanted, input.archive.size() - at);
    input.volumes.emplace_back(input.archive.begin() + at, input.archive.begin() + at + take);
    at += take;
  }
  // Added even when empty, so there is at least one volume, which `lay_out` needs for disk 1.
  input.volumes.emplace_back(input.archive.begin() + at, input.archive.end());
  return true;
}

fs::path DiskDrive::disk_folder(size_t n) const {
  return root_ / ("disk" + std::to_string(n));
}

void DiskDrive::lay_out(const SpannedInput& input, const Bytes& program,
                        const std::string& program_name) {
  // Only the address is kept: `input` must outlive the prompts, which read its answers and label.
  input_ = &input;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(root_, ignored)) fs::remove_all(entry.path());
  const std::string volume_name =
      fs::path(program_name).replace_extension(input.exe_volumes ? ".EXE" : ".ZIP").string();
  files_.assign(input.volumes.size(), {});
  files_[0].push_back({program_name, program});
  // A first .EXE volume would have the program's own name, so it gets no file here.
  if (!input.exe_volumes) files_[0].push_back({volume_name, input.volumes[0]});
  for (size_t v = 1; v < input.volumes.size(); v++)
    files_[v].push_back({volume_name, input.volumes[v]});
  for (size_t v = 0; v < files_.size(); v++) {
    fs::create_directory(disk_folder(v + 1));
    for (const auto& [name, bytes] : files_[v]) write_whole(disk_folder(v + 1) / name, bytes);
  }
  put_in(1, true);
}

// The disk in the drive stays: a second run starts with whatever the first one left there.
void DiskDrive::start_run() {
  prompts_ = 0;
  took_other_ = false;
  ignored_ = false;
}

void DiskDrive::put_in(size_t n, bool labelled) {
  if (n == 0) {
    desktop::eject_medium('E');
  } else {
    desktop::insert_medium('E', disk_folder(n).string(), labelled ? disk_label(n) : input_->label);
  }
  in_drive_ = n;
}

// Disk n under the input's label, in place of disk `asked`: that label may name `asked`.
void DiskDrive::put_in_relabelled(size_t n, size_t asked) {
  put_in(n, false);
  if (n != asked) took_other_ = true;
}

bool DiskDrive::is_disk_prompt(const desktop::Box& box) {
  bool wrong_disk;
  return disk_asked(box, wrong_disk) != 0;
}

bool DiskDrive::declined(const desktop::Box& box) {
  return is_disk_prompt(box) && (box.answer == IDABORT || box.answer == IDCANCEL);
}

int DiskDrive::answer(const desktop::Box& box) {
  bool wrong_disk = false;
  const int wanted = disk_asked(box, wrong_disk);
  if (wanted == 0) return 0;
  const size_t disks = files_.size();
  const size_t asked = static_cast<size_t>(wanted);
  const int again = wrong_disk ? IDOK : IDRETRY;
  const int give_up = wrong_disk ? IDCANCEL : IDABORT;
  const bool last_chance = prompts_ >= kMostPrompts;
  // Answers 0xE4 give 0, 1, 2, 3 in turn, then start again at the fifth prompt.
  const Choice choice =
      last_chance ? kGiveUp : static_cast<Choice>(input_->disk_answers >> 2 * (prompts_ % 4) & 3);
  prompts_++;
  // The disk before the one asked for, or disk 2 when that is disk 1, so never the same disk.
  const size_t other = asked > 1 ? asked - 1 : 2;
  switch (choice) {
    case kDiskAskedFor:
      // The set has no such disk, hence no folder to insert.
      if (asked > disks) return give_up;
      put_in(asked, true);
      return again;
    case kAnotherDisk:
      if (other > disks) {
        put_in(0, false);
      } else {
        // It keeps its true label, so `took_other_` stays unset.
        put_in(other, true);
      }
      return again;
    case kNoDisk:
      if (!input_->unlabelled_disk) {
        put_in(0, false);
      } else {
        const size_t n = input_->unlabelled_is_other ? other : asked;
        if (n <= disks) {
          put_in_relabelled(n, asked);
        } else {
          put_in(0, false);
        }
      }
      return again;
    case kGiveUp:
      // Only message 4 has an Ignore button, and the last chance must end the run rather than let
      // it go on.
      if (wrong_disk || !input_->ignore_to_give_up || last_chance) return give_up;
      ignored_ = true;
      // An empty drive counts as well, being 0.
      if (in_drive_ != asked) took_other_ = true;
      return IDIGNORE;
  }
  return give_up;
}

std::string DiskDrive::changes() const {
  for (size_t v = 0; v < files_.size(); v++) {
    const fs::path folder = disk_folder(v + 1);
    // Counting first catches files added beside the known ones, which the comparison by name would
    // miss.
    const auto count = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    if (static_cast<size_t>(count) != files_[v].size())
      return "disk " + std::to_string(v + 1) + " was changed";
    for (const auto& [name, bytes] : files_[v]) {
      if (read_whole(folder / name) != bytes) {
        return "disk " + std::to_string(v + 1) + ": " + name + " was changed";
      }
    }
  }
  return "";
}

}  // namespace walker_fuzz
