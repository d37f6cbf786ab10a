// Fuzz target for the whole extraction: any bytes as the archive of a program image, prepared as
// start-up prepares it and extracted into C:\out on the simulated desktop.
//
// An input is four bytes of setting followed by the archive:
//   [0] bit 0: overwrite without prompting; bits 1-2: the password (none, "secret", empty, 254
//       characters); bit 3: the encrypted preset; bit 4: the meter is shown; bits 5-6: the target
//       folder (C:\out, C:\out\, C:\out\sub, one of 248 characters under C:\out)
//   [1] the answers to the overwrite questions, two bits each, taken in turn from the lowest:
//       Yes, No, Cancel, Yes
//   [2] bits 0-6: the total size in the configuration block, in units of 4 KB (0: none); bit 7:
//       Unzip is pressed once more after a run that succeeded
//   [3] one failing call during the run: bits 0-2 its kind (none, read, write, folder creation,
//       file creation, allocation), bits 3-7 which call of that kind (1 to 32); kinds 6 and 7
//       make the input a spanned one instead
//
// A spanned input is a disk set in the removable drive E: (kind 6: volumes named .ZIP beside the
// program on disk 1, kind 7: volumes named .EXE, the first one inside the program), and its
// setting goes on:
//   [3] bit 3: giving up at a prompt for a missing disk is Ignore (the disk is taken as it is);
//       bit 4: an empty drive is a disk with a label of the input's instead (below); bit 5: and
//       that disk is not the one asked for
//   [4] the failing call, as [3] of a plain input (6 and 7: none)
//   [5] the answers to the disk prompts, two bits each, taken in turn from the lowest: the disk
//       asked for, another disk of the set, an empty drive, give up (Abort, Cancel); after 24
//       prompts in one run the user gives up, so that no run asks for ever
//   [6] bits 0-2: the number n of cuts, bits 3-7 the length of that label; then n two-byte
//       little-endian sizes: the first n volumes of the archive, each as long as that or what is
//       left, the rest being the last; then the label's bytes (ANSI), then the archive
//
// After every run: the result is 0, 1 or 2 and agrees with the boxes shown; every box is one of
// the program's own messages under its caption; what a run that did not fail left under C:\out
// came from its entries; nothing exists outside C:\out on drive C:, and the drives D: (a
// bystander) and E: (the program's own) are as they were; only the archive is open and no heap
// block is left beyond what start-up holds; the desktop had no complaint. Writes stop after
// 256 KB in all, so that a zip bomb ends as a full disk.
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "extract/walker.h"
#include "platform/host/desktop.h"
#include "resources/catalog_data.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_rerun.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/fuzz/walker_disks.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

namespace fs = std::filesystem;
using walker_fuzz::Bytes;
using walker_fuzz::DiskDrive;
using walker_fuzz::SpannedInput;

constexpr size_t kSettingBytes = 4;
constexpr long long kDiskSpace = 256 << 10;
// A local header takes 30 bytes at least, and each one asks one question at most.
constexpr size_t kSmallestEntry = 30;
constexpr size_t kStubSize = 1024;
constexpr size_t kPeOffset = 128;
constexpr size_t kMarkerAt = 512;
constexpr uint32_t kEntryPoint = 0x1234;
const char kCaption[] = "Tarvex Self-Extractor";
const char kProgramPath[] = "E:\\SETUP.EXE";
const char kProgramName[] = "SETUP.EXE";
const char kBystanderName[] = "keep.txt";
const char kBystanderText[] = "a file on another drive that no archive may reach\n";

char password_seeds[] = "secret";
char password_empty[] = "";
char password_long[255];

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "walker fuzz: %s\n", what.c_str());
  __builtin_trap();
}

// Between two inputs the script may still hold answers for questions that never came: it is
// generous on purpose, so that complaint alone is no fault.
bool resetting = false;

void fail_on_complaint(const std::string& complaint) {
  static const std::string unused = "scripted message box(es) never shown";
  if (resetting && complaint.size() >= unused.size() &&
      complaint.compare(complaint.size() - unused.size(), unused.size(), unused) == 0)
    return;
  fail("simulated desktop: " + complaint);
}

// ---- The scratch drives, one set per process ----

struct Scratch {
  fs::path root;
  fs::path c;      // the target's drive, emptied between inputs
  fs::path d;      // a bystander that no run may touch
  fs::path e;      // the program's own file and nothing else
  fs::path disks;  // a spanned input's disks, disk1, disk2, ...
};

// Scratch folders are named after their process, so that those of processes that died (a crash
// ends a fuzzer without its exit handlers) can be cleared away by the next one.
void remove_dead_scratches(const std::string& base) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("sfx-walker-", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + 11, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove_all(entry.path(), error);
    }
  }
}

Scratch make_scratch() {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  remove_dead_scratches(base);
  std::string pattern = base + "/sfx-walker-" + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) fail("cannot make a scratch folder under " + base);
  Scratch s;
  s.root = name.data();
  s.c = s.root / "c";
  s.d = s.root / "d";
  s.e = s.root / "e";
  s.disks = s.root / "disks";
  for (const fs::path& p : {s.c, s.d, s.e, s.disks}) fs::create_directory(p);
  std::ofstream(s.d / kBystanderName) << kBystanderText;
  return s;
}

Scratch& scratch() {
  static Scratch s = make_scratch();
  return s;
}

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch().root, ignored);
}

// ---- A spanned input ----

bool spanned_run;
SpannedInput spanned_input;
// A failing open may be that of a volume, which the program cannot tell from a missing one.
bool open_failure_armed;
// The CRC in the local header of each entry whose file was created, for runs in which another
// disk may have been taken for the one asked for: the records read then are no run of the
// archive's bytes.
std::vector<uint32_t> created_crcs;

DiskDrive& disk_drive() {
  static DiskDrive drive(scratch().disks);
  return drive;
}

void empty_folder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void check_drives(const Bytes& program) {
  for (const std::string& name : names_in(scratch().c)) {
    if (name != "out") fail("made outside C:\\out: C:\\" + name);
    if (!fs::is_directory(scratch().c / name)) fail("C:\\out is not a folder");
  }
  std::vector<std::string> d = names_in(scratch().d);
  if (d.size() != 1 || d[0] != kBystanderName) fail("drive D: was changed");
  Bytes text = read_file(scratch().d / kBystanderName);
  if (std::string(text.begin(), text.end()) != kBystanderText) fail("D:\\keep.txt was changed");
  if (spanned_run) {
    const std::string changes = disk_drive().changes();
    if (!changes.empty()) fail(changes);
    return;
  }
  std::vector<std::string> e = names_in(scratch().e);
  if (e.size() != 1 || e[0] != kProgramName) fail("drive E: was changed");
  if (read_file(scratch().e / kProgramName) != program) fail("the program's own file was changed");
}

// After a run that ended well or at Cancel, every file under C:\out is one that an entry
// completed, so its bytes have the CRC of some local header in the archive: the program's own
// CRC test cannot tell what it wrote from what it summed.
void check_contents(const uint8_t* archive, size_t size) {
  std::vector<uint32_t> header_crcs;
  if (spanned_run && disk_drive().took_other_disk()) header_crcs = created_crcs;
  for (size_t i = 0; i + 30 <= size; i++) {
    if (std::memcmp(archive + i, "PK\3\4", 4) == 0) {
      const uint8_t* crc = archive + i + 14;
      header_crcs.push_back(crc[0] | crc[1] << 8 | crc[2] << 16 | uint32_t{crc[3]} << 24);
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(scratch().c)) {
    if (!entry.is_regular_file()) continue;
    Bytes bytes = read_file(entry.path());
    uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    if (std::find(header_crcs.begin(), header_crcs.end(), crc) == header_crcs.end()) {
      fail("C:\\" + fs::relative(entry.path(), scratch().c).string() + " holds bytes of no entry");
    }
  }
}

// ---- The program image around the input ----

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The stub, its configuration block (also in the file, as the builder writes it) and five empty
// header strings, then the archive. The end record is left unchecked, so that any bytes pass
// start-up; the stub's CRC is checked as in a finished self-extractor.
Bytes make_program(const uint8_t* archive, size_t size, uint32_t options, uint32_t total) {
  Bytes b(kStubSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, kPeOffset);
  std::memcpy(b.data() + kPeOffset, "PE\0\0", 4);
  put32(b, kPeOffset + 40, kEntryPoint);
  b.insert(b.end(), 5, 0);
  const uint32_t archive_start = static_cast<uint32_t>(b.size());

  const size_t m = kMarkerAt;
  std::memcpy(b.data() + m, STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  put32(b, m + CONFIG_ARCHIVE_START, archive_start);
  put32(b, m + CONFIG_HEADER_OFFSET, kStubSize);
  put32(b, m + CONFIG_END_RECORD, 0);
  put32(b, m + CONFIG_TOTAL_UNCOMPRESSED, total);
  put32(b, m + CONFIG_OPTIONS, options);
  put16(b, m + CONFIG_COMPLETION_MARK, COMPLETION_MARK_FINISHED);
  put32(b, m + CONFIG_RESERVED_44, RESERVED_44_VALUE);
  put32(b, m + CONFIG_ENTRY_POINT_RVA, kEntryPoint);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, b.data(), archive_start));
  put32(b, m + CONFIG_STUB_CRC, crc);

  StubConfig& config = const_cast<StubConfig&>(stub_config);
  std::memset(&config, 0, sizeof config);
  std::memcpy(config.marker, STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  config.stub_crc = crc;
  config.archive_start = archive_start;
  config.header_offset = kStubSize;
  config.end_record_offset = 0;
  config.total_uncompressed = total;
  config.options = options;
  config.completion_mark = COMPLETION_MARK_FINISHED;
  config.reserved_44 = RESERVED_44_VALUE;
  config.entry_point_rva = kEntryPoint;

  b.insert(b.end(), archive, archive + size);
  return b;
}

// ---- The program's own messages ----

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// `text` is `pattern` filled in: %s stands for any text, %d for a number, %08lx for eight
// lower-case hexadecimal digits.
bool fills(const char* pattern, const char* text) {
  for (;;) {
    if (starts_with(pattern, "%s")) {
      for (const char* t = text;; t++) {
        if (fills(pattern + 2, t)) return true;
        if (!*t) return false;
      }
    }
    if (starts_with(pattern, "%d")) {
      if (*text == '-') text++;
      if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
      while (std::isdigit(static_cast<unsigned char>(*text))) text++;
      pattern += 2;
      continue;
    }
    if (starts_with(pattern, "%08lx")) {
      for (int i = 0; i < 8; i++, text++) {
        if (!std::isxdigit(static_cast<unsigned char>(*text)) ||
            std::isupper(static_cast<unsigned char>(*text)))
          return false;
      }
      pattern += 5;
      continue;
    }
    if (*pattern != *text) return false;
    if (!*pattern) return true;
    pattern++;
    text++;
  }
}

// Replaces the first %s of a catalog text.
std::string fill_in(const char* pattern, const std::string& value) {
  std::string text = pattern;
  size_t at = text.find("%s");
  return at == std::string::npos ? text : text.replace(at, 2, value);
}

// The codes of reads that can come up short: those of the records' reads in a spanned set name
// the next disk.
bool is_read_error_code(int code) {
  for (int c : {1, 2, 6, 7, 14}) {
    if (code == c) return true;
  }
  return code == (spanned_run ? 3 : 4) || code == (spanned_run ? 8 : 9);
}

// What a fatal box of a run into C:\out may say. The drive and seek messages cannot come: the
// target's drive exists and the archive's start lies inside the file.
bool is_fatal_text(const std::string& text) {
  static const int plain[] = {5, 6, 29, 31, 50};
  for (int n : plain) {
    if (text == catalog_text(n)) {
      // "No password" only without one, "Incorrect" only with one.
      if (n == 5 && extraction.password) return false;
      if (n == 6 && !extraction.password) return false;
      return true;
    }
  }
  if (text == no_table_memory_text) return true;
  // A volume that does not open: the drive was empty when the user pressed Ignore, or the open
  // was made to fail.
  if (text == header_corrupt_text) {
    return spanned_run && (disk_drive().ignored() || open_failure_armed);
  }
  // Messages naming a path under the target folder.
  for (int n : {28, 30, 32, 35}) {
    if (fills(fill_in(catalog_text(n), "C:\\out%s").c_str(), text.c_str())) return true;
  }
  std::string read_error = fill_in(catalog_text(36), kProgramPath) + " <";
  if (text.compare(0, read_error.size(), read_error) == 0) {
    const char* code = text.c_str() + read_error.size();
    char* end = nullptr;
    long value = std::strtol(code, &end, 10);
    return end != code && std::strcmp(end, ">") == 0 && is_read_error_code(static_cast<int>(value));
  }
  return false;
}

bool is_question_text(const std::string& text) {
  return fills(fill_in(catalog_text(16), "C:\\out%s").c_str(), text.c_str());
}

// Every box of the run, from `first` on, and the result that the last one implies.
void check_boxes(int result, size_t first) {
  const std::vector<desktop::Box>& boxes = desktop::boxes();
  for (size_t i = first; i < boxes.size(); i++) {
    const desktop::Box& box = boxes[i];
    const bool last = i + 1 == boxes.size();
    if (box.caption != kCaption) fail("box captioned \"" + box.caption + "\"");
    if (box.owner != main_dialog || !main_dialog) fail("box not owned by the main dialog");
    if (box.type == MB_YESNOCANCEL && is_question_text(box.text)) {
      if (extraction.overwrite_without_prompt) fail("overwrite question without prompting");
      if (box.answer == IDCANCEL && !last) fail("the run went on after Cancel");
      if (last && box.answer == IDCANCEL && result != 1) {
        fail("result " + std::to_string(result) + " after Cancel");
      }
      continue;
    }
    if (box.type == MB_ICONERROR && is_fatal_text(box.text)) {
      if (!last) fail("the run went on after \"" + box.text + "\"");
      if (result != 2) fail("result " + std::to_string(result) + " after \"" + box.text + "\"");
      if (spanned_run && exit_status != EXIT_FATAL) fail("no fatal exit after a fatal message");
      continue;
    }
    if (spanned_run && DiskDrive::is_disk_prompt(box)) {
      if (DiskDrive::declined(box)) {
        if (!last) fail("the run went on after a disk prompt was declined");
        if (result != 2) fail("result " + std::to_string(result) + " after a declined disk");
        if (exit_status != EXIT_GAVE_UP) fail("a declined disk is not recorded as giving up");
      }
      continue;
    }
    fail("box of type " + std::to_string(box.type) + " not one of the run's: \"" + box.text + "\"");
  }
  const bool any = boxes.size() > first;
  const bool cancelled =
      any && boxes.back().type == MB_YESNOCANCEL && boxes.back().answer == IDCANCEL;
  // A declined disk unwinds the run as a fatal message does, without a message.
  const bool fatal = any && (boxes.back().type == MB_ICONERROR ||
                             (spanned_run && DiskDrive::declined(boxes.back())));
  if (result == 1 && !cancelled) fail("result 1 without Cancel");
  if (result == 2 && !fatal) fail("result 2 without a fatal message");
  if (result < 0 || result > 2) fail("result " + std::to_string(result));
}

// With WALKER_FUZZ_TRACE set, what a run did: for looking into a finding or a new seed.
void trace(int result, size_t first_box) {
  std::fprintf(stderr, "result %d, %d file(s) extracted, %lu bytes counted\n", result,
               extraction.files_extracted, static_cast<unsigned long>(extraction.bytes_out_total));
  for (size_t i = first_box; i < desktop::boxes().size(); i++) {
    const desktop::Box& box = desktop::boxes()[i];
    std::fprintf(stderr, "  box %#x answered %d: %s\n", box.type, box.answer, box.text.c_str());
  }
  for (const auto& entry : fs::recursive_directory_iterator(scratch().c)) {
    std::fprintf(stderr, "  %s%s\n", fs::relative(entry.path(), scratch().c).c_str(),
                 entry.is_directory() ? "/" : "");
  }
}

// ---- One run ----

intptr_t CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

// What start-up leaves for the whole process: the three text blocks, made once.
size_t blocks_at_rest;

void start_once() {
  static bool started = false;
  if (started) return;
  started = true;
  // File times come out in the zone the program runs in; a fixed one keeps runs alike.
  setenv("TZ", "UTC", 1);
  tzset();
  scratch();
  std::atexit(remove_scratch);
  std::memset(password_long, 'p', sizeof password_long - 1);
  desktop::reset();
  desktop::set_reporter(fail_on_complaint);
  allocate_text_blocks();
  blocks_at_rest = desktop::live_blocks();
}

void fresh_desktop() {
  resetting = true;
  desktop::reset();
  resetting = false;
  desktop::unmap_drive('Z');  // the host's root is no place for a run
  desktop::map_drive('C', scratch().c.string());
  desktop::map_drive('D', scratch().d.string());
  desktop::map_drive('E', scratch().e.string());
  desktop::set_module_path(kProgramPath);
  desktop::set_disk_space(kDiskSpace);
}

const char* target_folder(unsigned choice) {
  static std::string folders[4];
  if (folders[0].empty()) {
    folders[0] = "C:\\out";
    folders[1] = "C:\\out\\";
    folders[2] = "C:\\out\\sub";
    folders[3] = "C:\\out\\" + std::string(120, 'T') + "\\" + std::string(120, 'U');
  }
  return folders[choice & 3].c_str();
}

char* password(unsigned choice) {
  switch (choice & 3) {
    case 1:
      return password_seeds;
    case 2:
      return password_empty;
    case 3:
      return password_long;
    default:
      return nullptr;
  }
}

void arm_failure(uint8_t setting) {
  static const desktop::Call kinds[] = {desktop::Call::read, desktop::Call::write,
                                        desktop::Call::create_directory, desktop::Call::open,
                                        desktop::Call::allocation};
  unsigned kind = setting & 7;
  if (kind == 0 || kind > 5) return;
  desktop::fail_call(kinds[kind - 1], 1 + (setting >> 3));
}

// Where the run is, for an unwind that reaches start-up's abort point.
volatile int stage;
enum { STAGE_START_UP = 1, STAGE_RUN = 2 };

// One press of Unzip as the main dialog handles it, and every check of what the run left.
int unzip(const Bytes& program, const uint8_t* archive, size_t size, const AbortPoint* start_up) {
  extraction.files_extracted = 0;
  extraction.bytes_out_total = 0;
  extraction.bytes_out_reported = 0;
  const size_t first_box = desktop::boxes().size();
  const size_t blocks_before = desktop::live_blocks();
  if (spanned_run) {
    disk_drive().start_run();
    exit_status = EXIT_DONE;
  }
  stage = STAGE_RUN;
  const int result = extract_archive();
  stage = STAGE_START_UP;
  for (desktop::Call kind :
       {desktop::Call::read, desktop::Call::write, desktop::Call::create_directory,
        desktop::Call::open, desktop::Call::allocation})
    desktop::fail_call(kind, 0);

  if (abort_point_in_force != start_up) fail("start-up's abort point is not back in force");
  if (extraction.extracting) fail("still marked as extracting");
  if (extraction.output_file) fail("an output file is still open");
  // A volume that did not open leaves no archive open.
  const size_t archive_open = spanned_run && !extraction.archive_file ? 0 : 1;
  if (desktop::open_files() != archive_open) {
    fail(std::to_string(desktop::open_files()) +
         " files open after the run, not the archive alone");
  }
  if (desktop::live_blocks() != blocks_before) {
    fail(std::to_string(desktop::live_blocks()) + " heap blocks after the run, " +
         std::to_string(blocks_before) + " before it");
  }
  if (std::getenv("WALKER_FUZZ_TRACE")) trace(result, first_box);
  check_boxes(result, first_box);
  check_drives(program);
  if (result != 2) check_contents(archive, size);
  return result;
}

// The program image for this input, written where the program runs: E:\SETUP.EXE, or disk 1
// of a spanned set with its volumes on the later disks.
Bytes lay_out_program(const uint8_t* setting, const uint8_t* archive, size_t archive_size) {
  uint32_t options = 0;
  if (setting[0] & 1) options |= OPT_OVERWRITE;
  if (setting[0] & 8) options |= OPT_ENCRYPTED;
  const uint32_t total = static_cast<uint32_t>(setting[2] & 0x7F) << 12;
  if (!spanned_run) {
    Bytes program = make_program(archive, archive_size, options, total);
    std::ofstream(scratch().e / kProgramName, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.data()),
               static_cast<std::streamsize>(program.size()));
    return program;
  }
  options |= OPT_SPANNED;
  if (spanned_input.exe_volumes) options |= OPT_EXE_VOLUMES;
  const Bytes& inside = spanned_input.exe_volumes ? spanned_input.volumes[0] : Bytes{};
  Bytes program = make_program(inside.data(), inside.size(), options, total);
  disk_drive().lay_out(spanned_input, program, kProgramName);
  return program;
}

const int overwrite_answers[4] = {IDYES, IDNO, IDCANCEL, IDYES};

// A spanned run's user: the disks as the setting says, the questions answered in turn.
void answer_spanned_boxes(uint8_t answers) {
  desktop::answer_boxes([answers, questions = 0u](const desktop::Box& box) mutable {
    if (int disk_answer = disk_drive().answer(box)) return disk_answer;
    if (box.type != MB_YESNOCANCEL) return IDOK;
    return overwrite_answers[(answers >> (2 * (questions++ % 4))) & 3];
  });
  created_crcs.clear();
  desktop::watch_created_files([](const std::string&, const std::string&) {
    const uint32_t crc = extraction.entry_header.crc32;  // a packed field: copied, not bound
    created_crcs.push_back(crc);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingBytes) return 0;
  start_once();
  const uint8_t* setting = data;
  spanned_run = (setting[3] & 7) >= 6;
  if (spanned_run && !walker_fuzz::read_spanned_input(data, size, spanned_input)) return 0;
  const uint8_t* archive = spanned_run ? spanned_input.archive.data() : data + kSettingBytes;
  const size_t archive_size = spanned_run ? spanned_input.archive.size() : size - kSettingBytes;

  fresh_desktop();
  const Bytes program = lay_out_program(setting, archive, archive_size);

  reset_program_state();
  std::strcpy(extraction.archive_path, kProgramPath);
  main_dialog = nullptr;

  static AbortPoint start_up;
  abort_point_in_force = &start_up;
  if (PLATFORM_SETJMP(start_up.buffer) != 0) {
    fail(stage == STAGE_START_UP ? "start-up refused the image"
                                 : "the run unwound past its own abort point");
  }
  stage = STAGE_START_UP;
  prepare_archive();

  // What the main dialog does for Unzip: its options, the password and the counters; the
  // dialog itself stays open to own the boxes and carry the meter.
  register_meter_class(reinterpret_cast<HINSTANCE>(0x400000));
  main_dialog = desktop::open_dialog(catalog_text(CATALOG_TEMPLATE_ENTRY), quiet_dialog);
  if (!main_dialog) fail("the main dialog's template was refused");
  std::strcpy(extraction.target_folder, target_folder(setting[0] >> 5));
  extraction.password = password(setting[0] >> 1);
  extraction.overwrite_without_prompt = (setting[0] & 1) != 0;
  extraction.meter_visible = (setting[0] & 16) != 0;
  const bool again = (setting[2] & 0x80) != 0;

  if (spanned_run) {
    answer_spanned_boxes(setting[1]);
  } else {
    const size_t questions = (archive_size / kSmallestEntry + 2) * (again ? 2 : 1);
    for (size_t i = 0; i < questions; i++) {
      desktop::expect_box(overwrite_answers[(setting[1] >> (2 * (i % 4))) & 3]);
    }
  }
  const uint8_t failure = spanned_run ? spanned_input.failure : setting[3];
  open_failure_armed = spanned_run && (failure & 7) == 4;
  arm_failure(failure);

  // After a success the dialog stays, and Unzip may be pressed again over the same archive.
  if (unzip(program, archive, archive_size, &start_up) == 0 && again) {
    unzip(program, archive, archive_size, &start_up);
  }

  release_run_resources();
  main_dialog = nullptr;
  if (desktop::open_files() != 0) fail("files open after teardown");
  if (desktop::live_blocks() != blocks_at_rest) fail("heap blocks left after teardown");
  empty_folder(scratch().c);
  return 0;
}
