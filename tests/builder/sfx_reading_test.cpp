// A self-extractor read from disk a piece at a time tells what the same file read whole tells:
// the same refusal, the same report, the same configuration block, the same entry names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "builder/file_io.h"
#include "builder/self_extractor.h"
#include "builder/sfx_report.h"
#include "builder/tool_error.h"
#include "startup/stub_config.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

size_t marker_at(const Bytes& f) {
  const void* hit = memmem(f.data(), f.size(), STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - f.data()) : 0;
}

// Enough entries for a central directory of several reading windows, and one large stored
// entry, so that the file runs well past two 64 KiB pieces.
const Bytes& built_file() {
  static const Bytes file = [] {
    FixtureArchive a;
    for (int i = 0; i < 400; ++i)
      a.entries.push_back(stored_entry(
          "folder-" + std::to_string(i % 7) + "/entry-number-" + std::to_string(i) + ".txt",
          "e" + std::to_string(i)));
    a.entries.push_back(stored_entry("large.bin", std::string(200 * 1024, 'L')));
    return make_self_extractor(built_stub(), make_zip(a), BuildSettings()).file;
  }();
  return file;
}

// The real marker made unfindable and a copy of marker and block put at `at`, in the large
// entry's data, so that the copy is the first marker.
void block_moved_to(Bytes& f, size_t at) {
  const size_t was = marker_at(f);
  const Bytes block(f.begin() + static_cast<long>(was),
                    f.begin() + static_cast<long>(was + CONFIG_SIZE));
  f[was] = 'X';
  std::copy(block.begin(), block.end(), f.begin() + static_cast<long>(at));
}

size_t large_data_at(const Bytes& f) {
  const std::string run(1000, 'L');
  const void* hit = memmem(f.data(), f.size(), run.data(), run.size());
  return static_cast<size_t>(static_cast<const uint8_t*>(hit) - f.data());
}

// The `i`th header of the central directory that the end record points to.
size_t central_header(const Bytes& f, size_t i) {
  const size_t end = read_config_block(f, marker_at(f)).end_record_offset;
  size_t at = get32(&f[end + 16]);
  while (i-- > 0) at += 46 + get16(&f[at + 28]) + get16(&f[at + 30]) + get16(&f[at + 32]);
  return at;
}

void change_block(Bytes& f, const std::function<void(ConfigBlock&)>& change) {
  ConfigBlock c = read_config_block(f, marker_at(f));
  change(c);
  write_config_block(f, marker_at(f), c);
}

// Points the PE header's certificate entry at `size` bytes at `at`.
void certificate_entry(Bytes& f, uint32_t at, uint32_t size) {
  const size_t directory = get32(&f[60]) + 24 + 96 + 8 * 4;
  put32(&f[directory], at);
  put32(&f[directory + 4], size);
}

std::string report_text(FileView& file, const SfxReport& report) {
  std::string text;
  write_report(file, report, [&text](const std::string& part) { text += part; });
  return text;
}

Bytes block_bytes(const ConfigBlock& block) {
  Bytes bytes(CONFIG_SIZE);
  write_config_block(bytes, 0, block);
  return bytes;
}

struct Damage {
  const char* label;
  std::function<void(Bytes&)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.label;
}

const Damage damages[] = {
    {"intact", [](Bytes&) {}},
    {"not_a_program", [](Bytes& f) { f = text_bytes("plain text"); }},
    {"no_pe_header_in_the_file", [](Bytes& f) { put32(&f[60], 0x7FFFFFF0); }},
    {"no_marker", [](Bytes& f) { f[marker_at(f)] = 'X'; }},
    {"cut_inside_the_archive", [](Bytes& f) { f.resize(f.size() / 2); }},
    {"pe_headers_past_the_first_pieces",
     [](Bytes& f) {
       // The headers copied to the file's end, past 64 KiB, and the DOS header pointing there.
       const size_t pe = get32(&f[60]);
       const size_t end = pe + 24 + get16(&f[pe + 20]) + 40 * get16(&f[pe + 6]);
       const Bytes headers(f.begin() + static_cast<long>(pe), f.begin() + static_cast<long>(end));
       put32(&f[60], static_cast<uint32_t>(f.size()));
       f.insert(f.end(), headers.begin(), headers.end());
     }},
    {"marker_across_the_first_pieces", [](Bytes& f) { block_moved_to(f, 65536 - 5); }},
    {"marker_at_the_second_piece", [](Bytes& f) { block_moved_to(f, 65536); }},
    {"marker_ending_the_second_piece", [](Bytes& f) { block_moved_to(f, 2 * 65536 - 1); }},
    {"block_cut_by_the_end",
     [](Bytes& f) {
       f[marker_at(f)] = 'X';
       f.insert(f.end(), STUB_CONFIG_MARKER, STUB_CONFIG_MARKER + STUB_CONFIG_MARKER_SIZE);
     }},
    {"one_entry_more_than_the_directory",
     [](Bytes& f) {
       const ConfigBlock c = read_config_block(f, marker_at(f));
       put16(&f[c.end_record_offset + 10], get16(&f[c.end_record_offset + 10]) + 1);
     }},
    {"directory_offset_wrong",
     [](Bytes& f) {
       const ConfigBlock c = read_config_block(f, marker_at(f));
       put32(&f[c.end_record_offset + 16], get32(&f[c.end_record_offset + 16]) + 1);
     }},
    {"end_record_offset_past_the_end",
     [](Bytes& f) {
       ConfigBlock c = read_config_block(f, marker_at(f));
       c.end_record_offset = static_cast<uint32_t>(f.size() - 10);
       write_config_block(f, marker_at(f), c);
     }},
    // What other tools read and what the stub's walk meets, apart: the report and the names
    // come from the local headers, and the directory's disagreement is a failed check.
    {"local_name_not_the_central_one",
     [](Bytes& f) {
       const size_t name = read_config_block(f, marker_at(f)).archive_start + 30;
       const std::string was = "folder-0/entry-number-0.txt";
       ASSERT_EQ(std::string(f.begin() + static_cast<long>(name),
                             f.begin() + static_cast<long>(name + was.size())),
                 was);
       std::copy_n("exe", 3, f.begin() + static_cast<long>(name + was.size() - 3));
     }},
    {"local_entry_the_directory_leaves_out",
     [](Bytes& f) {
       const ConfigBlock c = read_config_block(f, marker_at(f));
       put16(&f[c.end_record_offset + 10], get16(&f[c.end_record_offset + 10]) - 1);
     }},
    {"central_offset_where_no_local_header_is",
     [](Bytes& f) {
       put32(&f[central_header(f, 1) + 42], get32(&f[central_header(f, 1) + 42]) + 1);
     }},
    {"two_central_headers_for_one_local_header",
     [](Bytes& f) { put32(&f[central_header(f, 2) + 42], get32(&f[central_header(f, 1) + 42])); }},
    {"first_disk_of_a_set",
     [](Bytes& f) {
       ConfigBlock c = read_config_block(f, marker_at(f));
       c.options |= OPT_SPANNED;
       write_config_block(f, marker_at(f), c);
     }},
    // The stub CRC's sum is shown when it is wrong.
    {"crc_counted_from_the_sections",
     [](Bytes& f) { change_block(f, [](ConfigBlock& c) { c.options |= OPT_CRC_FROM_SECTIONS; }); }},
    {"archive_start_past_the_end",
     [](Bytes& f) {
       const uint32_t length = static_cast<uint32_t>(f.size());
       change_block(f, [length](ConfigBlock& c) { c.archive_start = length + 1; });
     }},
    // Five strings over 150,000 bytes of the large entry, and the CRC summed as far as they go.
    {"header_strings_over_many_pieces",
     [](Bytes& f) {
       const uint32_t at = static_cast<uint32_t>(large_data_at(f));
       for (uint32_t end : {10u, 20u, 30u, 40u, 150000u - 1}) f[at + end] = 0;
       change_block(f, [at](ConfigBlock& c) {
         c.header_offset = at;
         c.archive_start = at + 150000;
       });
     }},
    {"six_strings_over_many_pieces",
     [](Bytes& f) {
       const uint32_t at = static_cast<uint32_t>(large_data_at(f));
       for (uint32_t end : {10u, 20u, 30u, 40u, 50u, 150000u - 1}) f[at + end] = 0;
       change_block(f, [at](ConfigBlock& c) {
         c.header_offset = at;
         c.archive_start = at + 150000;
       });
     }},
    {"certificate_entry_past_the_end",
     [](Bytes& f) { certificate_entry(f, static_cast<uint32_t>(f.size() - 100), 200); }},
    // A table of one PKCS #7 certificate in the large entry's data, whose DER is malformed.
    {"certificate_past_the_first_pieces",
     [](Bytes& f) {
       const uint32_t at = static_cast<uint32_t>(large_data_at(f) + 70000);
       put32(&f[at], 3000);
       put16(&f[at + 4], 0x200);
       put16(&f[at + 6], 2);
       certificate_entry(f, at, 3000);
     }},
};

// The windows a file on disk is read through: the tool's own, and a small one of an odd size
// that puts a boundary inside every structure the report reads.
const size_t windows[] = {64 * 1024, 509};

class PieceReading : public ::testing::TestWithParam<Damage> {};

TEST_P(PieceReading, TellsWhatTheWholeFileTells) {
  Bytes file = built_file();
  GetParam().apply(file);
  TempDir dir;
  const std::string path = dir / "setup.exe";
  write_bytes(path, file);

  std::string whole_refusal, whole_text;
  SfxReport whole;
  FileView whole_view(file);
  try {
    whole = examine_self_extractor(whole_view);
    whole_text = report_text(whole_view, whole);
  } catch (const ToolError& e) {
    whole_refusal = e.what();
  }
  const InputFile in(path, "self-extractor");
  for (const size_t window : windows) {
    SCOPED_TRACE(window);
    std::string refusal, text;
    try {
      FileView view(in, window);
      const SfxReport report = examine_self_extractor(view);
      text = report_text(view, report);
      EXPECT_EQ(report_passes(report), report_passes(whole));
    } catch (const ToolError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, whole_refusal);
    EXPECT_EQ(text, whole_text);
  }

  std::string piece_refusal;
  std::vector<std::string> names;
  try {
    const ConfigBlock config = check_self_extractor_start(in);
    EXPECT_EQ(block_bytes(config), block_bytes(whole.config));
    for_each_walked_entry(in, config, [&](const ListedEntry& e) { names.push_back(e.name); });
  } catch (const ToolError& e) {
    piece_refusal = e.what();
  }
  EXPECT_EQ(piece_refusal, whole_refusal);
  std::vector<std::string> listed;
  if (whole_refusal.empty())
    for_each_listed_entry(whole_view, whole,
                          [&](const ListedEntry& e) { listed.push_back(e.name); });
  EXPECT_EQ(names, listed);

  // The tool's extract names them the same way, and never fails for a file it cannot read.
  std::vector<std::string> by_path;
  for_each_walked_entry(path, [&](const ListedEntry& e) { by_path.push_back(e.name); });
  if (whole_refusal.empty()) {
    EXPECT_EQ(by_path, listed);
  }

  // sfxtool info prints that report, from the file and from a pipe, which it reads whole.
  struct Run {
    const char* before;
    const char* named;
  };
  for (const Run& run : {Run{"", "setup.exe"}, Run{"cat setup.exe | ", "/dev/stdin"}}) {
    SCOPED_TRACE(run.named);
    const std::string named = run.named;
    const CommandResult info = run_shell(run.before + sfxtool("info " + named), dir.path());
    const std::string err = !whole_refusal.empty() ? "sfxtool: " + whole_refusal + "\n"
                            : report_passes(whole)
                                ? ""
                                : "sfxtool: " + named + " fails the stub's checks\n";
    EXPECT_EQ(info.out, whole_text);
    EXPECT_EQ(info.err, err);
    // A report of failed checks ends with 1, a file that gives no report with 2.
    EXPECT_EQ(info.exit_code, err.empty() ? 0 : whole_refusal.empty() ? 1 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PieceReading, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return i.param.label; });

TEST(PieceReading, IntactFileListsEveryEntry) {
  TempDir dir;
  write_bytes(dir / "setup.exe", built_file());
  size_t names = 0;
  for_each_walked_entry(dir / "setup.exe", [&](const ListedEntry&) { ++names; });
  EXPECT_EQ(names, 401u);
  for_each_walked_entry(dir / "missing.exe", [&](const ListedEntry&) { ++names; });
  EXPECT_EQ(names, 401u);
}

}  // namespace

// An archive start no 32-bit process could hold a copy of: the stub's allocation for its CRC
// fails and it says its header is corrupt; the tool, running the same code, ends as it does.
TEST(PieceReading, AnArchiveStartBeyondAnyProcessEndsAsTheStubEnds) {
  Bytes file = built_file();
  change_block(file, [](ConfigBlock& c) { c.archive_start = 0xF0000000; });
  TempDir dir;
  write_bytes(dir / "setup.exe", file);
  for (const char* command : {"test setup.exe", "extract setup.exe -d out"}) {
    SCOPED_TRACE(command);
    const CommandResult r = run_shell(sfxtool(command) + " </dev/null", dir.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("header corrupt"), std::string::npos) << r.err;
  }
}
