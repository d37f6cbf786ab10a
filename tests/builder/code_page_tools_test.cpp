// The code page a self-extractor is made for, through sfxtool and the common ZIP tools: archives
// from real writers, folders, the names other tools read back from a package, what info shows,
// extraction with the stub's own code, sets of disks, and the options' mistakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "builder/file_io.h"
#include "builder/header_fields.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "tests/builder/test_files.h"

namespace {

// Every command runs with a UTF-8 locale, so that the tools print names as UTF-8.
CommandResult run(const std::string& command, const fs::path& folder) {
  return run_shell("export LC_ALL=C.UTF-8; " + command, folder);
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  write_bytes(path.string(), text_bytes(text));
}

// src/ holds café.txt, Ñandú/pluma.txt and plain.txt.
void make_latin_source(const fs::path& dir) {
  write_text(dir / "src/café.txt", "café\n");
  write_text(dir / "src/Ñandú/pluma.txt", "pluma\n");
  write_text(dir / "src/plain.txt", "plain\n");
}

const std::set<std::string> latin_names_1252 = {"caf\xE9.txt",
                                                "\xD1"
                                                "and\xFA/",
                                                "\xD1"
                                                "and\xFA/pluma.txt",
                                                "plain.txt"};

// The names of a ZIP archive or self-extractor as their headers hold them, directories' too.
std::set<std::string> names_in(const Bytes& zip) {
  std::set<std::string> names;
  FileView view(zip);
  for (const IntakeEntry& e : take_in_zip(view).entries) names.insert(e.name);
  return names;
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.insert(text.substr(start, end - start));
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Producer {
  const char* label;
  const char* tool;
  const char* command;  // run in a folder holding src/; writes in.zip
  bool utf8_flag;       // what the writer says of a non-ASCII name
  bool made_on_unix;
};

void PrintTo(const Producer& p, std::ostream* os) {
  *os << p.label;
}

const Producer producers[] = {
    {"infozip_zip", "zip", "cd src && zip -qr ../in.zip .", false, true},
    {"python_zipfile", "python3",
     "python3 -c \"import os, zipfile\n"
     "z = zipfile.ZipFile('in.zip', 'w')\n"
     "for folder, dirs, files in sorted(os.walk('src')):\n"
     "    for f in dirs + files:\n"
     "        p = os.path.join(folder, f)\n"
     "        z.write(p, os.path.relpath(p, 'src'))\n"
     "z.close()\"",
     true, true},
    {"7z", "7z", "cd src && 7z a -tzip -bd ../in.zip . >/dev/null", true, true},
};

class CodePageIntake : public ::testing::TestWithParam<Producer> {};

// Each writer says in its own way that the names are UTF-8; the package has them in 1252.
TEST_P(CodePageIntake, NamesAreReadAsTheWriterMeantThem) {
  const Producer& p = GetParam();
  if (!have_tool(p.tool)) return;
  TempDir dir;
  make_latin_source(dir.path());
  const CommandResult made = run(p.command, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const Bytes zip = read_bytes(dir / "in.zip");
  FileView view(zip);
  for (const IntakeEntry& e : take_in_zip(view).entries) {
    if (e.name.find("café") == std::string::npos) continue;
    const HeaderParts central = central_header_parts(e.central_header);
    EXPECT_EQ((get16(&central.fixed[CH_FLAGS]) & FLAG_UTF8) != 0, p.utf8_flag);
    EXPECT_EQ(central.fixed[CH_MADE_BY + 1] == 3, p.made_on_unix);
  }

  const CommandResult built = run(sfxtool("build -o out.exe --zip in.zip"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  std::set<std::string> expected = latin_names_1252;
  std::set<std::string> got = names_in(read_bytes(dir / "out.exe"));
  got.insert(
      "\xD1"
      "and\xFA/");  // a writer that leaves folders out
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Writers, CodePageIntake, ::testing::ValuesIn(producers),
                         [](const ::testing::TestParamInfo<Producer>& info) {
                           return std::string(info.param.label);
                         });

struct Reader {
  const char* label;
  const char* tool;
  const char* list;     // prints the names of out.exe's archive
  const char* extract;  // into x/; empty: the tool is only listed
};

void PrintTo(const Reader& r, std::ostream* os) {
  *os << r.label;
}

const Reader readers[] = {
    {"unzip", "unzip", "unzip -Z1 out.exe", "unzip -q out.exe -d x"},
    {"7z", "7z", "7z l -tzip -ba out.exe", "7z x -tzip -bd -ox out.exe >/dev/null"},
    {"bsdtar", "bsdtar", "bsdtar -tf out.exe", "mkdir x && bsdtar -xf out.exe -C x"},
};

class CodePageReadBack : public ::testing::TestWithParam<Reader> {};

// The names are 1252 bytes with no UTF-8 flag; the Unicode Path fields give them back in UTF-8.
TEST_P(CodePageReadBack, ToolsGetTheUtf8NamesFromTheUnicodePathFields) {
  const Reader& r = GetParam();
  if (!have_tool(r.tool)) return;
  TempDir dir;
  make_latin_source(dir.path());
  ASSERT_EQ(run(sfxtool("build -o out.exe src"), dir.path()).exit_code, 0);
  ASSERT_EQ(names_in(read_bytes(dir / "out.exe")), latin_names_1252);

  const CommandResult listed = run(r.list, dir.path());
  EXPECT_TRUE(contains(listed.out, "café.txt")) << listed.out << listed.err;
  EXPECT_TRUE(contains(listed.out, "Ñandú/pluma.txt")) << listed.out;
  const CommandResult extracted = run(r.extract, dir.path());
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(read_bytes(dir / "x/café.txt"), text_bytes("café\n"));
  EXPECT_EQ(read_bytes(dir / "x/Ñandú/pluma.txt"), text_bytes("pluma\n"));
}

INSTANTIATE_TEST_SUITE_P(Tools, CodePageReadBack, ::testing::ValuesIn(readers),
                         [](const ::testing::TestParamInfo<Reader>& info) {
                           return std::string(info.param.label);
                         });

// Python's zipfile ignores the Unicode Path field and reads bytes without the flag as CP437: it
// shows the 1252 bytes as CP437 characters, as a Windows system of code page 437 would.
TEST(CodePagePython, ZipfileShowsTheBytesAsCp437) {
  if (!have_tool("python3")) return;
  TempDir dir;
  make_latin_source(dir.path());
  ASSERT_EQ(run(sfxtool("build -o out.exe src"), dir.path()).exit_code, 0);
  const CommandResult listed =
      run("python3 -c \"import zipfile\nfor n in zipfile.ZipFile('out.exe').namelist(): print(n)\"",
          dir.path());
  EXPECT_EQ(listed.out, "cafΘ.txt\nplain.txt\n╤and·/\n╤and·/pluma.txt\n") << listed.err;
}

// café.txt and Ñandú/ are in 1252; the rest is refused at once, all of it in one error.
TEST(CodePageFolders, EveryNameAndTextThatCannotGoInIsListedInOneError) {
  TempDir dir;
  make_latin_source(dir.path());
  write_text(dir.path() / "src/日本語.txt", "");
  write_text(dir.path() / "src/ελ/x.txt", "");
  write_text(dir.path() / "src/É.txt", "");
  write_text(dir.path() / "src/é.txt", "");
  write_text(dir.path() / "src/caf\xE9-latin1.txt", "");  // a host name that is not UTF-8
  const CommandResult r =
      run(sfxtool("build -o out.exe src --prompt '¿Instalar 日本語?'"), dir.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "sfxtool: the self-extractor cannot hold these names and texts as they are (6):\n"
            "  --prompt: U+65E5 '日' is not in code page 1252\n"
            "  'caf\\xE9-latin1.txt': its bytes are not UTF-8\n"
            "  'ελ/': U+03B5 'ε' is not in code page 1252\n"
            "  'ελ/x.txt': U+03B5 'ε' is not in code page 1252\n"
            "  '日本語.txt': U+65E5 '日' is not in code page 1252\n"
            "  entries 'É.txt' and 'é.txt' differ only in case; on Windows the later would "
            "overwrite the earlier\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out.exe"));

  // A problem alone is a line of its own.
  TempDir one;
  write_text(one.path() / "src/日本語.txt", "");
  const CommandResult single = run(sfxtool("build -o out.exe src"), one.path());
  EXPECT_EQ(single.exit_code, 2);
  EXPECT_EQ(single.err, "sfxtool: '日本語.txt': U+65E5 '日' is not in code page 1252\n");
}

// A package for code page 932: its bytes, the record, and what info shows by it or by another.
TEST(CodePageInfo, NamesAndTextsAreShownInTheCodePageThePackageRecords) {
  TempDir dir;
  write_text(dir.path() / "src/日本語.txt", "nihongo\n");
  const CommandResult built =
      run(sfxtool("build -o jp.exe --codepage 932 --prompt '日本語?' src"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_TRUE(contains(built.out, ", for code page 932\n")) << built.out;
  Bytes package = read_bytes(dir / "jp.exe");
  EXPECT_EQ(names_in(package), std::set<std::string>{"\x93\xFA\x96{\x8C\xEA.txt"});
  const Bytes prompt = text_bytes(std::string("\x93\xFA\x96{\x8C\xEA?", 8));  // with its NUL
  EXPECT_NE(std::search(package.begin(), package.end(), prompt.begin(), prompt.end()),
            package.end())
      << "no Shift-JIS prompt in the header";

  // The record's block: ID 0x5043, 2 bytes, 932 (0x03A4), after the archive's first byte.
  const Bytes block = {0x43, 0x50, 0x02, 0x00, 0xA4, 0x03};
  const auto record = std::search(package.begin(), package.end(), block.begin(), block.end());
  ASSERT_NE(record, package.end());
  write_bytes(dir / "other.exe", package);
  *record = 0x44;  // another ID: no record
  write_bytes(dir / "unknown.exe", package);

  const struct {
    const char* arguments;
    const char* code_page_line;
    std::string prompt_line, name_ending;
  } cases[] = {
      {"info jp.exe", "code page: 932 (recorded)", "\"日本語?\"", "  日本語.txt"},
      {"info jp.exe --codepage 1252", "code page: 1252 (given; the package records 932)",
       "\"“ú–{Œê?\"", "  “ú–{Œê.txt"},
      {"info unknown.exe", "code page: unknown (none recorded); names and texts shown as 1252",
       "\"“ú–{Œê?\"", "  “ú–{Œê.txt"},
      {"info unknown.exe --codepage 932", "code page: 932 (given)", "\"日本語?\"", "  日本語.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(sfxtool(c.arguments), dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::set<std::string> lines = lines_of(r.out);
    EXPECT_TRUE(lines.count(c.code_page_line)) << r.out;
    EXPECT_TRUE(lines.count("  prompt              " + c.prompt_line)) << r.out;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.substr(last.size() - c.name_ending.size() - 1), c.name_ending + "\n");
  }
}

// The stub's own code runs on a desktop of the package's code page, which reads the names as
// the package's users get them.
TEST(CodePageExtract, FilesGetTheNamesThePackagesUsersSee) {
  TempDir dir;
  make_latin_source(dir.path());
  write_text(dir.path() / "jp/日本語.txt", "nihongo\n");
  ASSERT_EQ(run(sfxtool("build -o latin.exe src"), dir.path()).exit_code, 0);
  ASSERT_EQ(run(sfxtool("build -o jp.exe --codepage 932 jp"), dir.path()).exit_code, 0);
  Bytes package = read_bytes(dir / "jp.exe");
  const Bytes block = {0x43, 0x50, 0x02, 0x00};
  const auto record = std::search(package.begin(), package.end(), block.begin(), block.end());
  ASSERT_NE(record, package.end());
  *record = 0x44;
  write_bytes(dir / "unknown.exe", package);

  const struct {
    const char* arguments;
    std::string file;  // under out/
    std::string content;
  } cases[] = {
      {"latin.exe", "café.txt", "café\n"},
      {"latin.exe", "Ñandú/pluma.txt", "pluma\n"},
      {"jp.exe", "日本語.txt", "nihongo\n"},
      {"unknown.exe --codepage 932", "日本語.txt", "nihongo\n"},
      {"unknown.exe", "“ú–{Œê.txt", "nihongo\n"},  // read as 1252, with nothing recorded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove_all(dir.path() / "out");
    const CommandResult r = run(sfxtool("extract -d out " + std::string(c.arguments)), dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(lines_of(r.out).count("out/" + c.file)) << r.out;
    EXPECT_EQ(read_bytes(dir / ("out/" + c.file)), text_bytes(c.content));
  }
  const CommandResult tested = run(sfxtool("test latin.exe"), dir.path());
  EXPECT_EQ(tested.exit_code, 0) << tested.err;
  EXPECT_TRUE(lines_of(tested.out).count("OK café.txt")) << tested.out;
}

// In code page 932 the second byte of ポ (83 7C) is the byte of '|', and no bar: the stub
// extracts the name, so build takes it and test and extract pass nothing over. The name whose
// second character is a bar after all is passed over, with that bar as the reason.
TEST(CodePageExtract, ATrailByteOfBarIsNoRefusedCharacter) {
  TempDir dir;
  write_text(dir.path() / "jp/ポ.txt", "po\n");
  const CommandResult built = run(sfxtool("build -o jp.exe --codepage 932 jp"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const CommandResult extracted = run(sfxtool("extract jp.exe -d out"), dir.path());
  EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.out, "out/ポ.txt\n");
  EXPECT_EQ(extracted.err.find("passing over"), std::string::npos) << extracted.err;
  const CommandResult tested = run(sfxtool("test jp.exe"), dir.path());
  EXPECT_EQ(tested.err, "");
  EXPECT_TRUE(lines_of(tested.out).count("OK ポ.txt")) << tested.out;

  Bytes package = read_bytes(dir / "jp.exe");
  const Bytes name = text_bytes("\x83\x7C.txt"), barred = text_bytes("\x83|\x7C");  // ポ| in place
  size_t changed = 0;
  for (auto at = package.begin();
       (at = std::search(at, package.end(), name.begin(), name.end())) != package.end(); ++changed)
    std::copy(barred.begin(), barred.end(), at);
  ASSERT_EQ(changed, 2u);  // its local and its central header
  write_bytes(dir / "barred.exe", package);
  const CommandResult passed = run(sfxtool("test barred.exe"), dir.path());
  EXPECT_EQ(passed.err,
            "sfxtool: passing over 'ポ|txt': its name holds '|', which Windows does not "
            "allow\n");
}

// A set of disks is made from the same converted archive.
TEST(CodePageSpannedSet, NamesAreConvertedAsForOneFile) {
  if (!have_tool("unzip")) return;
  TempDir dir;
  make_latin_source(dir.path());
  const CommandResult built = run(sfxtool("build -o disks --span 10m src"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  EXPECT_EQ(names_in(read_bytes(dir / "disks/disk1/SETUP.ZIP")), latin_names_1252);
  const CommandResult listed = run("unzip -Z1 disks/disk1/SETUP.ZIP", dir.path());
  EXPECT_TRUE(lines_of(listed.out).count("Ñandú/pluma.txt")) << listed.out << listed.err;

  write_text(dir.path() / "src/日本語.txt", "");
  const CommandResult refused = run(sfxtool("build -o more --span 10m src"), dir.path());
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "sfxtool: '日本語.txt': U+65E5 '日' is not in code page 1252\n");
  EXPECT_FALSE(fs::exists(dir.path() / "more"));
}

TEST(CodePageOptions, MistakesGetOneLineAndEveryCommandTellsOfItsCodePage) {
  TempDir dir;
  write_text(dir.path() / "src/a.txt", "a");
  ASSERT_EQ(run(sfxtool("build -o a.exe src"), dir.path()).exit_code, 0);
  const std::string ansi =
      "takes a Windows ANSI code page: 874, 932, 936, 949, 950 or 1250-1258, not ";
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {"build -o x.exe --codepage 437 src", "--codepage " + ansi + "'437'"},
      {"build -o x.exe --codepage 65001 src", "--codepage " + ansi + "'65001'"},
      {"build -o x.exe --codepage cp1252 src", "--codepage " + ansi + "'cp1252'"},
      {"build -o x.exe --codepage 1259 src", "--codepage " + ansi + "'1259'"},
      {"build -o x.exe --name-encoding latin1 --zip in.zip",
       "--name-encoding takes utf-8, raw or a code page (437, 850, 874, 932, 936, 949, 950, "
       "1250-1258), not 'latin1'"},
      {"build -o x.exe --name-encoding raw src",
       "--name-encoding is for the names of a --zip ARCHIVE"},
      {"info a.exe --codepage 850", "--codepage " + ansi + "'850'"},
      {"extract a.exe --codepage 0", "--codepage " + ansi + "'0'"},
      {"test a.exe --codepage ''", "--codepage " + ansi + "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(sfxtool(c.arguments), dir.path());
    EXPECT_EQ(r.exit_code, 64);
    const std::string command =
        std::string(c.arguments).substr(0, std::string(c.arguments).find(' '));
    EXPECT_EQ(r.err, "sfxtool: " + c.message + " (see 'sfxtool " + command + " --help')\n");
    EXPECT_FALSE(fs::exists(dir.path() / "x.exe"));
  }
  for (const char* command : {"build", "info", "extract", "test"}) {
    SCOPED_TRACE(command);
    const CommandResult help = run(sfxtool(std::string(command) + " --help"), dir.path());
    EXPECT_TRUE(contains(help.out, "--codepage N")) << help.out;
  }
  const CommandResult help = run(sfxtool("build --help"), dir.path());
  EXPECT_TRUE(contains(help.out, "Windows has one such code page for each\nsystem locale"))
      << help.out;
  EXPECT_TRUE(contains(help.out, "--name-encoding ENC")) << help.out;
}

}  // namespace
