// Hand-made hostile archives behind a working stub: what info, test and extract print is what
// the stub's walk over the local headers does, a central directory that lists anything else is
// a failed check and a refused build, and every name reaches the terminal escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>

#include "builder/config_block.h"
#include "builder/pe_image.h"
#include "builder/self_extractor.h"
#include "builder/text_output.h"
#include "builder/zip_format.h"
#include "resources/plain_texts.h"
#include "startup/stub_config.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// Moves the records of the last local entry, which the central directory must leave out, to
// just after the central directory, where the stub's walk still meets it.
void last_entry_after_the_directory(Bytes& zip, const FixtureLayout& layout) {
  const size_t from = layout.local_headers.back(), to = layout.central_headers.front();
  const Bytes record(zip.begin() + static_cast<long>(from), zip.begin() + static_cast<long>(to));
  zip.erase(zip.begin() + static_cast<long>(from), zip.begin() + static_cast<long>(to));
  zip.insert(zip.begin() + static_cast<long>(layout.end_record - record.size()), record.begin(),
             record.end());
  uint8_t* directory_offset = &zip[layout.end_record + ER_DIRECTORY_OFFSET];
  put32(directory_offset, get32(directory_offset) - static_cast<uint32_t>(record.size()));
}

struct Hostile {
  using Change = std::function<void(Bytes&, const FixtureLayout&)>;
  Hostile(FixtureArchive a, Change c = nullptr) : archive(std::move(a)), change(std::move(c)) {}
  FixtureArchive archive;
  Change change;  // after the records are written
};

// The archive's records, with `prefix` in front and their offsets counting from its first byte.
Bytes records(const Hostile& h, const Bytes& prefix = {}) {
  FixtureArchive a = h.archive;
  a.prefix.insert(a.prefix.begin(), prefix.begin(), prefix.end());
  a.offsets_count_prefix = true;
  FixtureLayout layout;
  Bytes zip = make_zip(a, layout);
  if (h.change) h.change(zip, layout);
  return zip;
}

// The archive in the section of the stub this tree built, behind the header strings, with the
// configuration block of a self-extractor that sfxtool's own code made from a plain archive,
// pointed at the new end record, and the stub CRC computed again.
Bytes behind_a_working_stub(const Hostile& h) {
  FixtureArchive plain;
  plain.entries = {stored_entry("plain.txt", "plain")};
  const BuiltSelfExtractor built =
      make_self_extractor(built_stub(), make_zip(plain), BuildSettings());
  ConfigBlock c = built.config;
  const Bytes placed = records(h, Bytes(c.archive_start, 0));
  Bytes payload(built.file.begin() + c.header_offset, built.file.begin() + c.archive_start);
  payload.insert(payload.end(), placed.begin() + c.archive_start, placed.end());
  Bytes file = built_stub();
  append_section(file, read_pe_image(file, "the stub"), SFX_SECTION_NAME, payload,
                 SFX_SECTION_CHARACTERISTICS);
  size_t end = placed.size() - END_SIZE;
  while (get32(&placed[end]) != SIG_END) --end;
  c.end_record_offset = static_cast<uint32_t>(end);
  c.total_uncompressed = 0;
  for (const FixtureEntry& e : h.archive.entries) c.total_uncompressed += e.uncompressed_size;
  const size_t block_at = locate_config_block(built_stub());
  c.stub_crc = 0;
  write_config_block(file, block_at, c);
  c.stub_crc = compute_stub_crc(file, stub_crc_start(file, c.options), c.archive_start, block_at);
  write_config_block(file, block_at, c);
  return file;
}

// `text` with each "{NAME}" replaced by the offset of the local header named NAME in `file`.
std::string with_offsets(std::string text, const Bytes& file) {
  for (size_t open; (open = text.find('{')) != std::string::npos;) {
    const size_t close = text.find('}', open);
    const std::string name = text.substr(open + 1, close - open - 1);
    size_t at = 0;
    for (; at + LOCAL_SIZE + name.size() <= file.size(); ++at)
      if (get32(&file[at]) == SIG_LOCAL && get16(&file[at + LH_NAME_LENGTH]) == name.size() &&
          std::equal(name.begin(), name.end(), file.begin() + static_cast<long>(at + LOCAL_SIZE)))
        break;
    text.replace(open, close - open + 1, std::to_string(at));
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> starting_with(const std::string& text, const std::string& start) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_of(text))
    if (line.rfind(start, 0) == 0) kept.push_back(line);
  return kept;
}

// The lines after the header row of info's table of entries.
std::vector<std::string> entry_lines(const std::string& info) {
  const std::vector<std::string> lines = lines_of(info);
  auto row = std::find_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("  method ", 0) == 0; });
  return row == lines.end() ? std::vector<std::string>{}
                            : std::vector<std::string>(row + 1, lines.end());
}

std::string field(const std::string& text, const std::string& label) {
  for (const std::string& line : lines_of(text))
    if (line.rfind("  " + label + " ", 0) == 0)
      return line.substr(line.find_first_not_of(' ', label.size() + 2));
  return "(no " + label + ")";
}

std::string row(uint32_t size, const std::string& name) {
  char text[96];
  std::snprintf(text, sizeof text, "  %-10s %12u %12u %-9s  ", "stored", size, size, "no");
  return text + name;
}

// Nothing a terminal would act on: no control character but the line ends, raw or as a C1
// character in UTF-8.
void expect_no_raw_controls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << int(c) << " in " << text;
    if (c == 0xC2 && i + 1 < text.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) < 0xA0) << "a C1 character in " << text;
    }
  }
}

std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> files;
  if (fs::exists(folder))
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(escaped(fs::relative(e.path(), folder).string()));
  std::sort(files.begin(), files.end());
  return files;
}

FixtureEntry named(const std::string& name, const std::string& central_name,
                   const std::string& text = "data") {
  FixtureEntry e = stored_entry(name, text);
  e.central_name = central_name;
  return e;
}

FixtureArchive of(std::vector<FixtureEntry> entries, std::vector<size_t> central_order = {},
                  const std::string& prefix = "") {
  FixtureArchive a;
  a.entries = std::move(entries);
  a.central_order = std::move(central_order);
  a.prefix = text_bytes(prefix);
  return a;
}

struct WalkCase {
  const char* label;
  Hostile archive;
  std::string directory;                 // info's "central directory" check; {NAME}: an offset
  std::vector<std::string> entries;      // info's lines after the table's header row
  std::vector<std::string> passed_over;  // on test's and extract's standard error
  std::vector<std::string> written;      // what extract writes and test checks, in walk order
  std::string build;  // sfxtool build --zip's standard error; empty: the archive is taken
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.label;
}

const std::string climbs = "its name climbs out of the destination folder";

const WalkCase walk_cases[] = {
    {"local_name_is_not_the_central_one",
     {of({named("evil.exe", "readme.txt")})},
     "FAILED (the local header at {evil.exe} names 'evil.exe', its central directory header "
     "'readme.txt')",
     {row(4, "evil.exe")},
     {},
     {"evil.exe"},
     "sfxtool: the local header of entry 'readme.txt' names a different entry, 'evil.exe', which "
     "the stub would extract instead"},
    {"local_entry_the_directory_does_not_list",
     {of({stored_entry("readme.txt", "read me"), stored_entry("HIDDEN.exe", "hidden")}, {0})},
     "FAILED (the walk meets 'HIDDEN.exe' at {HIDDEN.exe}, which the central directory does not "
     "list; the walk meets 2 entries, the central directory lists 1)",
     {row(7, "readme.txt"), row(6, "HIDDEN.exe")},
     {},
     {"readme.txt", "HIDDEN.exe"},
     "sfxtool: the archive holds an entry 'HIDDEN.exe' (its local header at {HIDDEN.exe}) that its "
     "central directory does not list; the stub would extract it unseen"},
    {"local_entry_after_the_central_directory",
     {of({stored_entry("readme.txt", "read me"), stored_entry("HIDDEN.exe", "hidden")}, {0}),
      last_entry_after_the_directory},
     "FAILED (the walk meets 'HIDDEN.exe' at {HIDDEN.exe}, which the central directory does not "
     "list; the walk meets 2 entries, the central directory lists 1)",
     {row(7, "readme.txt"), row(6, "HIDDEN.exe")},
     {},
     {"readme.txt", "HIDDEN.exe"},
     "sfxtool: the archive holds an entry 'HIDDEN.exe' (its local header at {HIDDEN.exe}) that its "
     "central directory does not list; the stub would extract it unseen"},
    {"passed_over_local_name_behind_a_plain_central_one",
     {of({named("../evil.exe", "readme.txt"), stored_entry("kept.txt", "kept")})},
     "FAILED (the local header at {../evil.exe} names '../evil.exe', its central directory header "
     "'readme.txt')",
     {row(4, "../evil.exe"), "    passed over by the stub: " + climbs, row(4, "kept.txt")},
     {"sfxtool: passing over '../evil.exe': " + climbs},
     {"kept.txt"},
     "sfxtool: the local header of entry 'readme.txt' names a different entry, '../evil.exe', "
     "which the stub would extract instead"},
    {"plain_local_name_behind_a_passed_over_central_one",
     {of({named("evil.txt", "CON.txt")})},
     "FAILED (the local header at {evil.txt} names 'evil.txt', its central directory header "
     "'CON.txt')",
     {row(4, "evil.txt")},
     {},
     {"evil.txt"},
     "sfxtool: the local header of entry 'CON.txt' names a different entry, 'evil.txt', which the "
     "stub would extract instead"},
    {"escape_sequences_behind_a_plain_central_name",
     {of({named("\x1B]0;pwned\x07\r.txt", "readme.txt")})},
     "FAILED (the local header at {\x1B]0;pwned\x07\r.txt} names '\\x1B]0;pwned\\x07\\r.txt', its "
     "central directory header 'readme.txt')",
     {row(4, "\\x1B]0;pwned\\x07\\r.txt"),
      "    passed over by the stub: its name holds the control character 0x1B, which Windows does "
      "not allow"},
     {"sfxtool: passing over '\\x1B]0;pwned\\x07\\r.txt': its name holds the control character "
      "0x1B, which Windows does not allow"},
     {},
     "sfxtool: the local header of entry 'readme.txt' names a different entry, "
     "'\\x1B]0;pwned\\x07\\r.txt', which the stub would extract instead"},
    {"one_local_header_listed_twice",
     {of({stored_entry("a.txt", "alpha")}, {0, 0})},
     "FAILED (the central directory lists the local header at {a.txt} twice, the second time as "
     "'a.txt'; the walk meets 1 entry, the central directory lists 2)",
     {row(5, "a.txt")},
     {},
     {"a.txt"},
     "sfxtool: entries 'a.txt' and 'a.txt' share one local header"},
    // A stream of the file before it and a wildcard: passed over, and what follows extracts.
    {"names_with_characters_windows_refuses",
     {of({stored_entry("tool.exe", "tool"), stored_entry("tool.exe:Zone.Identifier", "[Zone]"),
          stored_entry("a*", "star"), stored_entry("kept.txt", "kept")})},
     "ok (the same 4 entries as the local headers)",
     {row(4, "tool.exe"), row(6, "tool.exe:Zone.Identifier"),
      "    passed over by the stub: its name holds ':', which Windows reads as a drive or a stream",
      row(4, "a*"), "    passed over by the stub: its name holds '*', which Windows does not allow",
      row(4, "kept.txt")},
     {"sfxtool: passing over 'tool.exe:Zone.Identifier': its name holds ':', which Windows reads "
      "as a drive or a stream",
      "sfxtool: passing over 'a*': its name holds '*', which Windows does not allow"},
     {"tool.exe", "kept.txt"},
     "sfxtool: the self-extractor cannot hold these names and texts as they are (2):\n"
     "  entry 'tool.exe:Zone.Identifier' holds ':', which Windows reads as a drive or a stream\n"
     "  entry 'a*' holds '*', which Windows does not allow in names; the stub would pass it over"},
    // Order aside, the directory agrees.
    {"central_directory_in_another_order",
     {of({stored_entry("a.txt", "alpha"), stored_entry("b.txt", "beta")}, {1, 0})},
     "ok (the same 2 entries as the local headers)",
     {row(5, "a.txt"), row(4, "b.txt")},
     {},
     {"a.txt", "b.txt"},
     ""},
    // The walk passes over the temporary spanning marker, as the stub's does.
    {"temporary_spanning_marker_before_the_first_entry",
     {of({stored_entry("a.txt", "alpha")}, {}, "PK00")},
     "ok (the same 1 entry as the local headers)",
     {row(5, "a.txt")},
     {},
     {"a.txt"},
     ""},
};

class WalkedEntries : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkedEntries, InfoTestAndExtractTellWhatTheStubsWalkDoes) {
  const WalkCase& c = GetParam();
  TempDir dir;
  const Bytes file = behind_a_working_stub(c.archive);
  write_bytes(dir / "setup.exe", file);
  const Bytes zip = records(c.archive);
  write_bytes(dir / "hostile.zip", zip);
  const auto run = [&dir](const std::string& arguments) {
    const CommandResult r = run_shell(sfxtool(arguments), dir.path());
    expect_no_raw_controls(r.out);
    expect_no_raw_controls(r.err);
    return r;
  };

  const CommandResult info = run("info setup.exe");
  const bool agrees = c.directory.rfind("ok", 0) == 0;
  EXPECT_EQ(info.exit_code, agrees ? 0 : 1) << info.out << info.err;
  EXPECT_EQ(info.err, agrees ? "" : "sfxtool: setup.exe fails the stub's checks\n");
  EXPECT_EQ(field(info.out, "record walk"),
            "ok (" + std::to_string(c.written.size() + c.passed_over.size()) +
                (c.written.size() + c.passed_over.size() == 1 ? " entry)" : " entries)"));
  EXPECT_EQ(field(info.out, "central directory"), with_offsets(c.directory, file)) << info.out;
  EXPECT_EQ(entry_lines(info.out), c.entries) << info.out;

  std::string passed_over;
  for (const std::string& line : c.passed_over) passed_over += line + "\n";
  const CommandResult test = run("test setup.exe");
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.err, passed_over);
  std::vector<std::string> checked;
  for (const std::string& name : c.written) checked.push_back("OK " + name);
  EXPECT_EQ(starting_with(test.out, "OK "), checked) << test.out;

  const CommandResult extract = run("extract setup.exe -d out");
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(starting_with(extract.err, "sfxtool: "), c.passed_over) << extract.err;
  std::vector<std::string> listed;
  for (const std::string& name : c.written) listed.push_back("out/" + name);
  EXPECT_EQ(lines_of(extract.out), listed);
  std::vector<std::string> written = c.written;
  std::sort(written.begin(), written.end());
  EXPECT_EQ(files_under(dir.path() / "out"), written);

  const CommandResult build = run("build -o built.exe --zip hostile.zip");
  if (c.build.empty()) {
    EXPECT_EQ(build.exit_code, 0) << build.err;
  } else {
    EXPECT_EQ(build.exit_code, 2);
    EXPECT_EQ(build.err, with_offsets(c.build, zip) + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "built.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, WalkedEntries, ::testing::ValuesIn(walk_cases),
                         [](const ::testing::TestParamInfo<WalkCase>& i) { return i.param.label; });

// ---- Names on the terminal ----

struct NameCase {
  const char* label;
  std::string name;                  // the entry's bytes, in code page 1252
  std::string shown;                 // what every command prints for it
  std::string why;                   // why the stub passes it over; empty: it is extracted
  std::optional<std::string> build;  // build --zip's standard error (the archive's names read as
                                     // CP437); empty: taken; none: not looked at
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

std::string control(const char* code) {
  return std::string("its name holds the control character ") + code +
         ", which Windows does not allow";
}

std::string refused(const std::string& shown, const char* code) {
  return "sfxtool: entry '" + shown + "' holds the control character " + code +
         ", which Windows does not allow in names; the stub would pass it over\n";
}

const NameCase name_cases[] = {
    {"escape", "esc\x1B[2J\x1B[31mred.txt", "esc\\x1B[2J\\x1B[31mred.txt", control("0x1B"),
     refused("esc\\x1B[2J\\x1B[31mred.txt", "0x1B")},
    {"carriage_return", "evil.exe\rreadme.txt", "evil.exe\\rreadme.txt", control("0x0D"),
     refused("evil.exe\\rreadme.txt", "0x0D")},
    {"bell", "bel\a.txt", "bel\\x07.txt", control("0x07"), refused("bel\\x07.txt", "0x07")},
    {"line_feed", "a.txt\nOK fake.txt", "a.txt\\nOK fake.txt", control("0x0A"),
     refused("a.txt\\nOK fake.txt", "0x0A")},
    {"tab_in_a_folder", "dir\t/x.txt", "dir\\t/x.txt", control("0x09"),
     refused("dir\\t/x.txt", "0x09")},
    {"title_sequence", "\x1B]0;pwned\x07.txt", "\\x1B]0;pwned\\x07.txt", control("0x1B"),
     refused("\\x1B]0;pwned\\x07.txt", "0x1B")},
    // Windows takes these; the stub extracts them, and their names are shown escaped all the same.
    {"delete", "del\x7F.txt", "del\\x7F.txt", "", ""},
    {"c1_control_of_the_code_page", "osc\x9D.txt", "osc\\u009D.txt", "", std::nullopt},
    // Printable text stays as it is.
    {"printable", "caf\xE9 'na\xEFve' 100%.txt", "café 'naïve' 100%.txt", "", std::nullopt},
};

class NamesOnTheTerminal : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesOnTheTerminal, AreEscapedTheSameWayByEveryCommand) {
  const NameCase& c = GetParam();
  TempDir dir;
  const Hostile h{of({stored_entry(c.name, "data"), stored_entry("kept.txt", "kept")})};
  write_bytes(dir / "setup.exe", behind_a_working_stub(h));
  write_bytes(dir / "hostile.zip", records(h));
  const auto run = [&dir](const std::string& arguments) {
    const CommandResult r = run_shell(sfxtool(arguments), dir.path());
    expect_no_raw_controls(r.out);
    expect_no_raw_controls(r.err);
    return r;
  };
  const bool extracted = c.why.empty();
  const std::string passing = "sfxtool: passing over '" + c.shown + "': " + c.why;

  const CommandResult info = run("info setup.exe");
  EXPECT_EQ(info.exit_code, 0) << info.err;
  std::vector<std::string> entries = {row(4, c.shown)};
  if (!extracted) entries.push_back("    passed over by the stub: " + c.why);
  entries.push_back(row(4, "kept.txt"));
  EXPECT_EQ(entry_lines(info.out), entries) << info.out;

  const CommandResult test = run("test setup.exe");
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.err, extracted ? "" : passing + "\n");
  const std::vector<std::string> checked =
      extracted ? std::vector<std::string>{"OK " + c.shown, "OK kept.txt"}
                : std::vector<std::string>{"OK kept.txt"};
  EXPECT_EQ(starting_with(test.out, "OK "), checked);

  const CommandResult extract = run("extract setup.exe -d out");
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  const std::vector<std::string> passed_over =
      extracted ? std::vector<std::string>{} : std::vector<std::string>{passing};
  EXPECT_EQ(starting_with(extract.err, "sfxtool: "), passed_over);
  const std::vector<std::string> listed =
      extracted ? std::vector<std::string>{"out/" + c.shown, "out/kept.txt"}
                : std::vector<std::string>{"out/kept.txt"};
  EXPECT_EQ(lines_of(extract.out), listed);
  if (extracted) {
    // The stub's own question names the file, in the same form.
    std::string folder = "Z:" + (dir.path() / "out").string();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    const CommandResult again = run("extract setup.exe -d out");
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find(std::string(program_caption) + ": File " + folder + "\\" + c.shown +
                             " already exists.  Overwrite file? [No]\n"),
              std::string::npos)
        << again.err;
  }

  if (c.build) {
    const CommandResult build = run("build -o built.exe --zip hostile.zip");
    EXPECT_EQ(build.err, *c.build);
    EXPECT_EQ(build.exit_code, c.build->empty() ? 0 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, NamesOnTheTerminal, ::testing::ValuesIn(name_cases),
                         [](const ::testing::TestParamInfo<NameCase>& i) { return i.param.label; });

// A file of a folder given to build is named the same way when its name is refused.
TEST(NamesOnTheTerminal, AFolderFileWithAControlCharacterIsRefusedByItsEscapedName) {
  TempDir dir;
  fs::create_directories(dir.path() / "src");
  write_bytes(dir / "src/esc\x1B[31m.txt", text_bytes("x"));
  const CommandResult r = run_shell(sfxtool("build -o out.exe src"), dir.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "sfxtool: entry 'esc\\x1B[31m.txt' holds the control character 0x1B, which Windows "
            "does not allow in names; the stub would pass it over\n");
}

// The one function every name, path and header string goes through.
TEST(Escaping, ShowsWhatATerminalWouldActOnAndKeepsPrintableText) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"C:\\Program Files\\\"Demo\"", "C:\\Program Files\\\"Demo\""},
      {"日本語 ☃ émoji 🎉", "日本語 ☃ émoji 🎉"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0.txt", 8), "nul\\x00.txt"},
      {"\x1B[2J\x07\x7F", "\\x1B[2J\\x07\\x7F"},
      {"c1 \xC2\x9B\xC2\x9D", "c1 \\u009B\\u009D"},
      {"rlo \xE2\x80\xAEtxt.exe \xE2\x81\xA6x\xE2\x81\xA9 \xD8\x9C",
       "rlo \\u202Etxt.exe \\u2066x\\u2069 \\u061C"},
      {"lines\xE2\x80\xA8\xE2\x80\xA9", "lines\\u2028\\u2029"},
      {"caf\xE9 \xFF\xC3", "caf\\xE9 \\xFF\\xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escaped(c.text), c.shown);
  }
  EXPECT_EQ(escaped(1252, "caf\xE9\x9D"), "café\\u009D");
  EXPECT_EQ(escaped(932, "\x93\xFA\x96{\x8C\xEA"), "日本語");
}

}  // namespace
