// Archives made by the common ZIP tools, built into self-extractors and extracted by the stub's
// own code, give exactly what unzip extracts from them; and the archives sfxtool makes from
// folders give the folders back, through unzip and through the stub's code alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "resources/plain_texts.h"
#include "tests/builder/test_files.h"
#include "tests/conformance/corpus.h"
#include "tests/conformance/tree_compare.h"

namespace {

const char* const PASSWORD = "pass word";

// Both sides read DOS times as local time: one zone for all, with summer time, so that the
// conversion is tested and not just the identity of UTC; names in UTF-8.
void set_up_environment() {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("CORPUS", conformance_corpus().c_str(), 1);
}

// Python's zipfile, its method and output chosen by the arguments: a path, or "-" for standard
// output, where it cannot seek and streams every entry.
const char* const python_maker =
    "import os, sys, zipfile\n"
    "method = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED}[sys.argv[1]]\n"
    "out = sys.stdout.buffer if sys.argv[2] == '-' else sys.argv[2]\n"
    "root = os.environ['CORPUS']\n"
    "with zipfile.ZipFile(out, 'w', method) as z:\n"
    "    for folder, dirs, files in os.walk(root):\n"
    "        dirs.sort()\n"
    "        for name in dirs + sorted(files):\n"
    "            path = os.path.join(folder, name)\n"
    "            z.write(path, os.path.relpath(path, root))\n";

struct Maker {
  const char* label;
  const char* tool;
  const char* command;  // run in the case's folder, where it writes in.zip
  bool encrypted;
};

// HERE is the case's folder, CORPUS the corpus.
const Maker makers[] = {
    {"zip_level0", "zip", "cd \"$CORPUS\" && zip -qr -0 \"$HERE/in.zip\" .", false},
    {"zip_level1", "zip", "cd \"$CORPUS\" && zip -qr -1 \"$HERE/in.zip\" .", false},
    {"zip_level6", "zip", "cd \"$CORPUS\" && zip -qr -6 \"$HERE/in.zip\" .", false},
    {"zip_level9", "zip", "cd \"$CORPUS\" && zip -qr -9 \"$HERE/in.zip\" .", false},
    {"zip_password", "zip", "cd \"$CORPUS\" && zip -qr -e -P 'pass word' \"$HERE/in.zip\" .", true},
    {"zip_stdin_through_pipes", "zip",
     "cat \"$CORPUS/handmade/runs.txt\" | zip -q - - | cat > in.zip", false},
    {"zip_to_pipe", "zip", "(cd \"$CORPUS\" && zip -qr - .) | cat > in.zip", false},
    {"zip_comment_and_folders", "zip",
     "cd \"$CORPUS\" && printf 'A comment\\nof two lines\\n' | zip -qr -z \"$HERE/in.zip\" .",
     false},
    {"7z_mx1", "7z", "cd \"$CORPUS\" && 7z a -tzip -mx=1 -bd \"$HERE/in.zip\" . >/dev/null", false},
    {"7z_mx9", "7z", "cd \"$CORPUS\" && 7z a -tzip -mx=9 -bd \"$HERE/in.zip\" . >/dev/null", false},
    {"7z_zipcrypto", "7z",
     "cd \"$CORPUS\" && 7z a -tzip -mem=ZipCrypto '-ppass word' -bd \"$HERE/in.zip\" . >/dev/null",
     true},
    {"python_stored", "python3", "python3 make.py stored in.zip", false},
    {"python_deflated", "python3", "python3 make.py deflated in.zip", false},
    {"python_to_pipe", "python3", "python3 make.py deflated - | cat > in.zip", false},
    {"bsdtar", "bsdtar", "cd \"$CORPUS\" && bsdtar --format zip -cf \"$HERE/in.zip\" .", false},
};

void PrintTo(const Maker& m, std::ostream* os) {
  *os << m.label;
}

std::string password_option(bool encrypted) {
  return encrypted ? std::string(" --password ") + quote(PASSWORD) : "";
}

// What a complete run prints: one line per file, and the success box last.
void expect_complete_run(const CommandResult& run, size_t files) {
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, std::string(program_caption) + ": " + std::to_string(files) +
                         " file(s) unzipped successfully\n");
  size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  EXPECT_EQ(lines, files);
}

class Conformance : public ::testing::TestWithParam<Maker> {
 protected:
  static void SetUpTestSuite() { set_up_environment(); }
};

TEST_P(Conformance, StubExtractsWhatUnzipExtracts) {
  const Maker& m = GetParam();
  for (const char* tool : {m.tool, "unzip"})
    if (!have_tool(tool)) return;
  TempDir dir;
  setenv("HERE", dir.path().c_str(), 1);
  write_bytes(dir / "make.py", text_bytes(python_maker));
  const CommandResult made = run_shell(m.command, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;

  const CommandResult built = run_shell(sfxtool("build -o setup.exe --zip in.zip"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const CommandResult reference = run_shell(
      "unzip -qq" + std::string(m.encrypted ? " -P " + quote(PASSWORD) : "") + " in.zip -d ref",
      dir.path());
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
  const CommandResult ours =
      run_shell(sfxtool("extract setup.exe -d ours" + password_option(m.encrypted)), dir.path());
  expect_complete_run(ours, files_in(dir.path() / "ref"));
  EXPECT_EQ(tree_differences(dir.path() / "ref", dir.path() / "ours", Naming::by_the_stub), "");
}

INSTANTIATE_TEST_SUITE_P(Makers, Conformance, ::testing::ValuesIn(makers),
                         [](const ::testing::TestParamInfo<Maker>& info) {
                           return std::string(info.param.label);
                         });

struct FolderBuild {
  const char* label;
  const char* options;
  bool encrypted;
};

const FolderBuild folder_builds[] = {
    {"default_level", "", false},
    {"level1_with_password", "--level 1 --password 'pass word'", true},
};

void PrintTo(const FolderBuild& b, std::ostream* os) {
  *os << b.label;
}

class FromFolders : public ::testing::TestWithParam<FolderBuild> {
 protected:
  static void SetUpTestSuite() { set_up_environment(); }
};

TEST_P(FromFolders, UnzipAndTheStubBothGiveTheFolderBack) {
  const FolderBuild& b = GetParam();
  if (!have_tool("unzip")) return;
  TempDir dir;
  const fs::path corpus = std::getenv("CORPUS");
  const CommandResult built = run_shell(
      sfxtool("build -o setup.exe " + std::string(b.options) + " \"$CORPUS\""), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const CommandResult reference = run_shell(
      "unzip -qq" + std::string(b.encrypted ? " -P " + quote(PASSWORD) : "") + " setup.exe -d ref",
      dir.path());
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
  EXPECT_EQ(tree_differences(corpus, dir.path() / "ref"), "");
  const CommandResult ours =
      run_shell(sfxtool("extract setup.exe -d ours" + password_option(b.encrypted)), dir.path());
  expect_complete_run(ours, files_in(corpus));
  // The archive holds the folder's names as the host spells them, in UTF-8, and the stub takes
  // them for bytes of its code page: the folder comes back through unzip, and through the stub
  // as unzip's names read in that code page.
  EXPECT_EQ(tree_differences(dir.path() / "ref", dir.path() / "ours", Naming::by_the_stub), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, FromFolders, ::testing::ValuesIn(folder_builds),
                         [](const ::testing::TestParamInfo<FolderBuild>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
