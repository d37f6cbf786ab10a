// Damaged copies of self-extractors made from real archives, cut short and with single bytes
// changed, run through the stub's start-up checks and extraction in this process: every run
// ends with a complete walk or with one of the program's messages, never with a crash, a hang,
// a leaked block or a file outside its folder; and where the damage decides the message, it is
// that message.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <stdlib.h>
#include <unistd.h>

#include "builder/zip_format.h"
#include "resources/plain_texts.h"
#include "startup/stub_config.h"
#include "tests/builder/test_files.h"
#include "tests/support/traditional_keys.h"
#include "tests/thirdparty/boxes.h"
#include "tests/thirdparty/folder_snapshot.h"
#include "tests/thirdparty/run_limit.h"
#include "tests/thirdparty/sfx_records.h"
#include "tests/thirdparty/stub_run.h"

namespace {

const fs::path corpora = SFX_CORPORA_DIR;

struct Source {
  const char* label;
  const char* zip_options;  // for zip -qr, run in the folder of files
  const char* password;     // nullptr: none
};

const Source sources[] = {
    {"deflated_with_folders", "-9", nullptr},
    {"stored", "-0", nullptr},
    {"encrypted", "-9 -P secret", "secret"},
};

void PrintTo(const Source& s, std::ostream* os) {
  *os << s.label;
}

// Names and bytes of what a run left in its folder.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& folder) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string bytes = "(folder)";
    if (!it->is_directory()) {
      std::ifstream in(it->path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tree[it->path().lexically_relative(folder).string()] = bytes;
  }
  return tree;
}

// A self-extractor of real files: texts of several blocks, binary data, an empty file and an
// empty folder, in nested folders. It is built twice: without the stub's CRC for the damage to
// the archive, which that CRC does not cover and which it would only slow down, and with it for
// the damage to the stub.
struct Made {
  Bytes unchecked, checked;
  SfxRecords records;  // of the unchecked one
};

void copy_corpus_file(const std::string& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(corpora / from, to);
}

const Made& made(const Source& source) {
  static std::map<std::string, std::unique_ptr<Made>> cache;
  static TempDir workshop;
  std::unique_ptr<Made>& slot = cache[source.label];
  if (slot) return *slot;
  slot = std::make_unique<Made>();
  Made& m = *slot;
  const fs::path here = workshop.path() / source.label, files = here / "files";
  copy_corpus_file("wuffs/test/data/romeo.txt", files / "docs/romeo.txt");
  copy_corpus_file("wuffs/test/data/midsummer.txt", files / "docs/plays/midsummer.txt");
  copy_corpus_file("wuffs/test/data/256.bytes", files / "data/256.bytes");
  copy_corpus_file("wuffs/test/data/DCI-P3-D65.icc", files / "data/colour/DCI-P3-D65.icc");
  write_bytes((files / "empty.txt").string(), {});
  fs::create_directories(files / "empty folder");
  const CommandResult zipped =
      run_shell("zip -qr " + std::string(source.zip_options) + " ../in.zip .", files);
  EXPECT_EQ(zipped.exit_code, 0) << zipped.err;
  for (const char* crc : {"--no-crc", ""}) {
    const CommandResult built =
        run_shell(sfxtool("build -o setup.exe --zip in.zip --note 'made for damage' "
                          "--info 'Files of two plays and a colour profile' " +
                          std::string(crc)),
                  here);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    (crc[0] ? m.unchecked : m.checked) = read_bytes((here / "setup.exe").string());
  }
  m.records = read_records(m.unchecked);
  return m;
}

// What a run ended with: UNZIPPED for a complete walk, else the program text of its last box.
int ending_of(const StubRun& run) {
  if (run.outcome == SessionOutcome::complete) return UNZIPPED;
  return run.boxes.empty() ? NOT_A_PROGRAM_TEXT : program_text_of(run.boxes.back().text);
}

// A fresh folder for the runs, removed with what is in it. Thousands of runs each write a file
// and a small tree and remove them again; in memory, where the machine has it, that takes a
// fraction of the time.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    const fs::path memory = "/dev/shm";
    const fs::path root = fs::is_directory(memory, ec) && access(memory.c_str(), W_OK) == 0
                              ? memory
                              : fs::temp_directory_path();
    std::string name = (root / "sfx-damage-XXXXXX").string();
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder in " + root.string());
    path_ = name;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs damaged copies one after another in a folder of their own and keeps a report of every
// way a run went wrong, the first few in full.
class Bench {
 public:
  explicit Bench(const Source& source)
      : source_(source), program_(case_.path() / "setup.exe"), out_(case_.path() / "out") {}

  // Runs one copy and checks what every run must do; the caller checks its ending.
  StubRun run(const Bytes& file, const std::string& label) {
    label_ = label;
    write_bytes(program_.string(), file);
    fs::remove_all(out_);
    const FolderSnapshot before = snapshot_folder(case_.path(), out_);
    limit_.started(label);
    StubRun r =
        run_stub(program_.string(), out_.string(),
                 source_.password ? std::optional<std::string>(source_.password) : std::nullopt);
    limit_.finished();
    ++runs_;
    if (r.refused) fault("the tool refused the file: " + r.refusal);
    for (const std::string& c : r.complaints) fault("the desktop complained: " + c);
    // A failed start-up ends the program without its teardown; every other run releases all.
    if (r.blocks_left != 0 && r.outcome != SessionOutcome::startup_failed)
      fault(std::to_string(r.blocks_left) + " heap blocks left allocated");
    const std::string changes = snapshot_changes(before, snapshot_folder(case_.path(), out_));
    if (!changes.empty()) fault("wrote outside its folder:\n" + changes);
    for (const std::string& path : r.created)
      if (path.rfind(out_.string() + "/", 0) != 0)
        fault("created a file outside its folder: " + path);
    check_boxes(r);
    return r;
  }

  Tree out_tree() const { return tree_of(out_); }

  void fault(const std::string& what) {
    if (faults_++ < 12) report_ += label_ + ": " + what + "\n";
  }

  // Every run's faults, or "" when there were none.
  std::string report() const {
    return faults_ <= 12 ? report_
                         : report_ + "... " + std::to_string(faults_ - 12) + " more faults\n";
  }
  int runs() const { return runs_; }

 private:
  void check_boxes(const StubRun& r) {
    if (r.outcome == SessionOutcome::cancelled) fault("cancelled, though nothing answered Cancel");
    if (r.boxes.empty()) {
      fault("ended without a box");
      return;
    }
    for (size_t i = 0; i < r.boxes.size(); ++i) {
      const desktop::Box& box = r.boxes[i];
      const int which = program_text_of(box.text);
      if (box.caption != program_caption) fault("a box captioned \"" + box.caption + "\"");
      if (which == NOT_A_PROGRAM_TEXT)
        fault("a box with a text that is not the program's: " + box.text);
      // Before the box that ends the run, only overwrite questions may come.
      if (i + 1 < r.boxes.size() && which != OVERWRITE_QUESTION)
        fault("a box before the last one: " + box.text);
    }
    const desktop::Box& last = r.boxes.back();
    if (r.outcome == SessionOutcome::complete) {
      if (last.text != std::to_string(r.files_extracted) + " file(s) unzipped successfully")
        fault("a complete run ended with: " + last.text);
    } else if ((last.type & MB_ICONERROR) == 0) {
      fault("a stopped run ended with a box that is no error: " + last.text);
    }
  }

  Source source_;
  Scratch case_;
  fs::path program_, out_;
  RunLimit limit_{std::chrono::seconds(20)};
  std::string label_, report_;
  int faults_ = 0, runs_ = 0;
};

std::string describe_ending(const StubRun& run) {
  if (run.outcome == SessionOutcome::complete) return "a complete run";
  if (run.boxes.empty()) return "no box";
  const std::string& text = run.boxes.back().text;
  const int code = read_error_code(text);
  return code ? "read error " + std::to_string(code) : describe_program_text(program_text_of(text));
}

// The lengths to cut at: every byte near the start of each record, the first byte of each field
// and the byte after it, the edges of the 2048-byte blocks in which data is read, and every
// few bytes in between (sparsely through the data, where one cut is much like the next).
std::set<size_t> cut_lengths(const SfxRecords& r) {
  std::set<size_t> lengths;
  const auto add = [&](size_t from, size_t to) {
    for (size_t n = from; n <= to; ++n)
      if (n >= r.archive_start) lengths.insert(n);
  };
  for (const Piece& p : r.pieces) {
    if (p.what == Stretch::signature)
      add(p.begin - 2, p.begin + 2);
    else
      add(p.begin, p.begin + 1);
    if (p.what == Stretch::padding) continue;
    const size_t step = p.what == Stretch::data ? 97 : 13;
    for (size_t n = p.begin; n < p.end; n += step) lengths.insert(n);
    if (p.what == Stretch::data)
      for (size_t block = p.begin + 2048; block < p.end; block += 2048) add(block - 1, block + 1);
  }
  return lengths;
}

class Damaged : public ::testing::TestWithParam<Source> {};

TEST_P(Damaged, CutShortWithTheEndRecordUncheckedStopsWithTheReadErrorOfTheCutRecord) {
  const Made& m = made(GetParam());
  ASSERT_FALSE(HasFailure());
  // An end record offset of 0 turns the start-up check off, so that the walk meets the cut.
  Bytes file = m.unchecked;
  put32(&file[m.records.block_at + CONFIG_END_RECORD], 0);
  Bench bench(GetParam());
  for (size_t length : cut_lengths(m.records)) {
    const StubRun run =
        bench.run(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)),
                  "cut at " + std::to_string(length));
    const CutWalk want = walk_cut_at(m.records, length);
    const int code = run.boxes.empty() ? 0 : read_error_code(run.boxes.back().text);
    const bool right = want.read_error == 0
                           ? run.outcome == SessionOutcome::complete
                           : run.outcome == SessionOutcome::aborted && code == want.read_error;
    if (!right)
      bench.fault("ended with " + describe_ending(run) + ", not " +
                  (want.read_error ? "read error " + std::to_string(want.read_error)
                                   : std::string("a complete run")));
    else if (run.files_extracted != want.files)
      bench.fault(std::to_string(run.files_extracted) + " files extracted, not " +
                  std::to_string(want.files));
  }
  EXPECT_EQ(bench.report(), "") << "over " << bench.runs() << " runs";
}

TEST_P(Damaged, CutShortWithTheEndRecordCheckedStopsAtStartUpOrAtTheCut) {
  const Made& m = made(GetParam());
  ASSERT_FALSE(HasFailure());
  const Bytes& file = m.unchecked;
  Bench bench(GetParam());
  // Every cut before the end record's signature is whole fails alike; a sparse set stands for
  // them, and every byte from a little before the end record on is tried.
  std::set<size_t> lengths;
  for (size_t n = m.records.archive_start; n < m.records.end_record; n += 97) lengths.insert(n);
  for (size_t n = m.records.end_record - 8; n <= m.records.end_record + END_SIZE + 8; ++n)
    lengths.insert(n);
  for (size_t n = m.records.end_record + END_SIZE; n <= file.size(); n += 29) lengths.insert(n);
  lengths.insert(file.size() - 1);
  for (size_t length : lengths) {
    const StubRun run =
        bench.run(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)),
                  "cut at " + std::to_string(length));
    if (length < m.records.end_record + 4) {
      if (run.outcome != SessionOutcome::startup_failed || ending_of(run) != DAMAGED_FILE ||
          !run.created.empty())
        bench.fault("ended with " + describe_ending(run) + ", not message 39 at start-up");
      continue;
    }
    const CutWalk want = walk_cut_at(m.records, length);
    const int code = run.boxes.empty() ? 0 : read_error_code(run.boxes.back().text);
    if (want.read_error ? code != want.read_error : run.outcome != SessionOutcome::complete)
      bench.fault("ended with " + describe_ending(run) + " after the end record's signature");
  }
  EXPECT_EQ(bench.report(), "") << "over " << bench.runs() << " runs";
}

// What a changed byte may lead to, from where it lies.
enum class Allowed {
  intact,              // a byte the walk passes over or never uses: the intact result
  bad_crc,             // the entry's data or its CRC: exactly the CRC message
  bad_crc_or_intact,   // compressed or encrypted data; unused bits change nothing
  wrong_password,      // the password check byte or what it is compared with
  check_byte_decides,  // the other bytes of the encryption header: see header_still_checks
  any_message,         // a structural field: any of the program's messages, or a whole walk
};

Allowed allowed_for_change(const SfxRecords& r, size_t offset) {
  const Piece& p = piece_at(r, offset);
  switch (p.what) {
    case Stretch::local_extra:
    case Stretch::descriptor:
    case Stretch::central_name:
    case Stretch::central_rest:
    case Stretch::end_header:  // only its signature is looked at; a comment length is a seek
    case Stretch::end_comment:
    case Stretch::padding:
      return Allowed::intact;
    case Stretch::central_header: {
      const size_t field = offset - (p.begin - 4);
      const bool lengths = field >= CH_NAME_LENGTH && field < CH_COMMENT_LENGTH + 2;
      return lengths ? Allowed::any_message : Allowed::intact;
    }
    case Stretch::local_header: {
      const Entry& e = r.entries[p.entry];
      const size_t field = offset - e.header;
      const bool version = field < LH_FLAGS, date = field == LH_TIME + 2 || field == LH_TIME + 3;
      const bool uncompressed = field >= LH_UNCOMPRESSED && field < LH_UNCOMPRESSED + 4;
      if (version || date || uncompressed) return Allowed::intact;
      if (field == LH_TIME || field == LH_TIME + 1)
        return e.encrypted && e.descriptor && field == LH_TIME + 1 ? Allowed::wrong_password
                                                                   : Allowed::intact;
      if (field >= LH_CRC && field < LH_CRC + 4) {
        if (e.folder) return Allowed::intact;
        return e.encrypted && !e.descriptor && field == LH_CRC + 3 ? Allowed::wrong_password
                                                                   : Allowed::bad_crc;
      }
      return Allowed::any_message;
    }
    case Stretch::encryption_header:
      return offset + 1 == p.end ? Allowed::wrong_password : Allowed::check_byte_decides;
    case Stretch::data: {
      const Entry& e = r.entries[p.entry];
      return e.stored && !e.encrypted ? Allowed::bad_crc : Allowed::bad_crc_or_intact;
    }
    default:
      return Allowed::any_message;
  }
}

// A changed byte of an encryption header changes the keys for all that follows, so its last
// byte decrypts to a byte of chance: the wrong password nearly always, but once in 256 times
// the check byte again, which no program can tell from the right password. The random bytes
// the zip tool puts in the header decide which, so the test works it out for each change.
bool header_still_checks(const Bytes& intact, const Bytes& damaged, const Piece& header,
                         const char* password) {
  return decrypted_check_byte(&damaged[header.begin], password) ==
         decrypted_check_byte(&intact[header.begin], password);
}

TEST_P(Damaged, ChangedBytesInTheArchiveEndAsWhereTheyLieDecides) {
  const Made& m = made(GetParam());
  ASSERT_FALSE(HasFailure());
  Bench bench(GetParam());
  const StubRun whole = bench.run(m.unchecked, "the undamaged file");
  ASSERT_EQ(whole.outcome, SessionOutcome::complete) << bench.report();
  const Tree intact = bench.out_tree();

  for (const Piece& piece : m.records.pieces) {
    if (piece.what == Stretch::padding) continue;  // zeros the walk never reaches
    for (size_t offset = piece.begin; offset < piece.end; ++offset) {
      // Every byte of the fixed fields that decide anything, the low bit or all bits changed by
      // turns; every other byte of the names; the bytes that are passed over or never used at
      // every 11th place; the data at every 97th byte and at its edges.
      const Allowed allowed = allowed_for_change(m.records, offset);
      const size_t in = offset - piece.begin, left = piece.end - offset;
      std::vector<uint8_t> flips = {offset % 2 ? uint8_t{0xFF} : uint8_t{0x01}};
      if (piece.what == Stretch::data) {
        if (offset % 97 != 0 && in >= 1 && left > 1) continue;
        flips = {0x01};
      } else if (allowed == Allowed::intact) {
        if (in % 11 != 0 && left > 1) continue;
        flips = {0xFF};
      } else if (piece.what == Stretch::local_name) {
        if (in % 2 != 0 && left > 1) continue;
      } else if (piece.what == Stretch::signature) {
        // A signature's letters P and K, and the two bytes that say which record follows.
        flips = {0x01, 0x80};
      }
      for (uint8_t flip : flips) {
        Bytes file = m.unchecked;
        file[offset] ^= flip;
        // Past a header that still checks, the data decrypts to noise that fails its CRC; an
        // entry with no data has nothing to fail.
        Allowed want = allowed;
        if (want == Allowed::check_byte_decides)
          want = header_still_checks(m.unchecked, file, piece, GetParam().password)
                     ? Allowed::bad_crc_or_intact
                     : Allowed::wrong_password;
        const StubRun run =
            bench.run(file, "byte " + std::to_string(offset) + " ^ " + std::to_string(flip));
        const int ending = ending_of(run);
        const bool same = ending == UNZIPPED && bench.out_tree() == intact;
        bool right = true;
        switch (want) {
          case Allowed::intact:
            right = same;
            break;
          case Allowed::bad_crc:
            right = ending == BAD_CRC;
            break;
          case Allowed::bad_crc_or_intact:
            right = ending == BAD_CRC || same;
            break;
          case Allowed::wrong_password:
            right = ending == WRONG_PASSWORD;
            break;
          case Allowed::check_byte_decides:  // resolved above
          case Allowed::any_message:
            break;  // the checks of every run are all there is to say
        }
        if (!right)
          bench.fault(
              "ended with " + describe_ending(run) +
              (ending == UNZIPPED && !same ? ", with other files than the intact run" : ""));
      }
    }
  }
  EXPECT_EQ(bench.report(), "") << "over " << bench.runs() << " runs";
}

// The changes to encryption headers that leave the check byte as it was, found by trying every
// change of every byte but the last: the stub cannot refuse them, and must still not take the
// noise they decrypt to for an entry's data.
TEST(DamagedEncryption, AChangedHeaderThatStillChecksFailsTheCrcOfAnyData) {
  const Source& source = sources[2];
  ASSERT_TRUE(source.password);
  const Made& m = made(source);
  ASSERT_FALSE(HasFailure());
  Bench bench(source);
  const StubRun whole = bench.run(m.unchecked, "the undamaged file");
  ASSERT_EQ(whole.outcome, SessionOutcome::complete) << bench.report();
  const Tree intact = bench.out_tree();
  int found = 0;
  for (const Piece& header : m.records.pieces) {
    if (header.what != Stretch::encryption_header) continue;
    const Piece& data = piece_at(m.records, header.end);
    const bool has_data =
        data.what == Stretch::data && data.entry == header.entry && data.end > data.begin;
    for (size_t offset = header.begin; offset + 1 < header.end; ++offset) {
      for (int flip = 1; flip < 256; ++flip) {
        Bytes file = m.unchecked;
        file[offset] ^= static_cast<uint8_t>(flip);
        if (!header_still_checks(m.unchecked, file, header, source.password)) continue;
        ++found;
        const StubRun run =
            bench.run(file, "byte " + std::to_string(offset) + " ^ " + std::to_string(flip));
        const int ending = ending_of(run);
        if (has_data ? ending != BAD_CRC : ending != UNZIPPED || bench.out_tree() != intact)
          bench.fault("ended with " + describe_ending(run) + ", not " +
                      (has_data ? "the CRC message" : "the intact run"));
      }
    }
  }
  // About one change in 256 checks; the headers together have thousands of changes.
  EXPECT_GT(found, 0);
  EXPECT_EQ(bench.report(), "") << "over " << bench.runs() << " runs";
}

INSTANTIATE_TEST_SUITE_P(Archives, Damaged, ::testing::ValuesIn(sources),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return std::string(info.param.label);
                         });

// The stub's part of the file is the same whatever archive follows; one archive does for it.
TEST(DamagedStub, ChangedBytesOfTheStubOrItsHeaderStringsFailItsCrc) {
  const Source& source = sources[0];
  const Made& m = made(source);
  ASSERT_FALSE(HasFailure());
  const Bytes& file = m.checked;
  const SfxRecords records = read_records(file);
  const size_t block = records.block_at;
  const size_t pe_header = get32(&file[60]);
  const size_t header_at = get32(&file[block + CONFIG_HEADER_OFFSET]);
  ASSERT_NE(header_at, 0u);
  Bench bench(source);
  for (size_t offset = 0; offset < records.archive_start; ++offset) {
    // The tool finds the configuration block by its marker; without one it refuses the file
    // before the stub's code runs.
    if (offset >= block && offset < block + STUB_CONFIG_MARKER_SIZE) continue;
    // Every byte of the configuration block and the header strings, every fourth of the PE
    // headers, and the code and data between them at every 53rd byte.
    const bool config = offset >= block && offset < block + CONFIG_SIZE;
    const bool pe_fields = offset >= pe_header && offset < pe_header + 248 && offset % 4 == 0;
    if (!config && !pe_fields && offset < header_at && offset % 53 != 0) continue;
    Bytes damaged = file;
    damaged[offset] ^= 0x01;
    const StubRun run = bench.run(damaged, "byte " + std::to_string(offset));
    if (run.outcome != SessionOutcome::startup_failed || run.boxes.size() != 1 ||
        ending_of(run) != HEADER_CORRUPT)
      bench.fault("ended with " + describe_ending(run) + ", not the header-corrupt text alone");
  }
  EXPECT_EQ(bench.report(), "") << "over " << bench.runs() << " runs";
}

}  // namespace
