// Archives from the common ZIP tools become self-extractors that those tools accept.
#include <gtest/gtest.h>

#include <sstream>

#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"

namespace {

// Runs ZIP writers over the same small source tree, builds a self-extractor from the resulting
// in.zip and lets several independent readers judge out.exe. A Maker row gives the command; the
// test prepares the folder, then makes, builds and walks the file with view_like_stub, and that
// view supplies the totals, options and archive start for later checks. unzip, 7z and a Python
// script then test the contents, the script also comparing them with in.zip. The steps share one
// temporary folder and depend on the files earlier ones leave there.
struct Maker {
  const char* label;
  const char* tool;
  const char* command;  // run in a folder holding src/; writes in.zip
  // Compared with OPT_ENCRYPTED in the built file. Rows with true must use the password that the
  // unzip, 7z and Python checks pass in.
  bool encrypted;
};

// The streamed forms matter most: they leave CRC and sizes out of the local headers.
const Maker makers[] = {
    {"zip", "zip", "cd src && zip -qr ../in.zip .", false},
    {"zip_password", "zip", "cd src && zip -qr -e -P secret ../in.zip .", true},
    {"zip_stdin_to_pipe", "zip", "cat src/sub/numbers.txt | zip -q - - | cat > in.zip", false},
    {"zip_stdin_no_zip64", "zip", "cat src/sub/numbers.txt | zip -q -fz- - - | cat > in.zip",
     false},
    {"zip_descriptors", "zip", "(cd src && zip -qr -fd - .) | cat > in.zip", false},
    {"zip_password_streamed", "zip", "(cd src && zip -qr -fz- -e -P secret - .) | cat > in.zip",
     true},
    {"7z", "7z", "cd src && 7z a -tzip -bd ../in.zip . >/dev/null", false},
    {"7z_zipcrypto", "7z",
     "cd src && 7z a -tzip -bd -mem=ZipCrypto -psecret ../in.zip . >/dev/null", true},
    {"python", "python3", "python3 make.py in.zip", false},
    {"python_to_pipe", "python3", "python3 make.py - | cat > in.zip", false},
    {"bsdtar", "bsdtar", "cd src && bsdtar --format zip -cf ../in.zip .", false},
    {"bsdtar_to_pipe", "bsdtar", "(cd src && bsdtar --format zip -cf - .) | cat > in.zip", false},
    {"bsdtar_zipcrypt", "bsdtar",
     "cd src && bsdtar --format zip --options zip:encryption=zipcrypt --passphrase secret -cf "
     "../in.zip .",
     true},
};

// Writes src/ with stored and deflated candidates, an empty file and nested folders, and the
// Python writer: a path or "-" for standard output, where zipfile cannot seek and streams.
const char* prepare =
    "mkdir -p src/sub/deeper && printf 'Hello from the test.\\n' > src/readme.txt && "
    "seq 1 3000 > src/sub/numbers.txt && : > src/sub/empty.txt && "
    "head -c 3000 /dev/urandom > src/sub/deeper/noise.bin && cat > make.py <<'PY'\n"
    "import os, sys, zipfile\n"
    "out = sys.stdout.buffer if sys.argv[1] == '-' else sys.argv[1]\n"
    "with zipfile.ZipFile(out, 'w') as z:\n"
    "    z.comment = b'archive comment'\n"
    "    for folder, dirs, files in sorted(os.walk('src')):\n"
    "        for d in sorted(dirs):\n"
    "            z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), "
    "'src'))\n"
    "        for f in sorted(files):\n"
    "            path = os.path.join(folder, f)\n"
    "            method = zipfile.ZIP_STORED if f.endswith('.bin') else zipfile.ZIP_DEFLATED\n"
    "            z.write(path, os.path.relpath(path, 'src'), method)\n"
    "PY\n";

// Every entry reads back the same from both archives, and the comment is kept.
const char* compare =
    "import sys, zipfile\n"
    "a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])\n"
    "for z in (a, b): z.setpassword(b'secret')\n"
    "bad = b.testzip()\n"
    "assert bad is None, 'testzip: ' + str(bad)\n"
    "names = [i.filename for i in a.infolist()]\n"
    "assert names == [i.filename for i in b.infolist()], 'names differ'\n"
    "for n in names: assert a.read(n) == b.read(n), 'content of ' + n\n"
    "assert a.comment == b.comment, 'comment'\n"
    "print(len(names))\n";

// 7-Zip notes the padding after the end record as data after the archive; anything else it
// says about the file is a fault.
void expect_7z_content(const CommandResult& r, uint32_t archive_start) {
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::istringstream lines(r.out + r.err);
  std::string line, previous;
  while (std::getline(lines, line)) {
    // The line after this heading is the warning itself, so it is judged when previous holds the
    // heading; output without warnings passes as well.
    if (previous == "WARNINGS:") {
      EXPECT_EQ(line, "There are data after the end of archive");
    }
    std::string lower = line;
    // tolower needs a value that fits unsigned char; a plain char above 0x7F may be negative.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("error"), std::string::npos) << line;
    // rfind with position 0 tests for a prefix. The number 7z reports must equal the place where
    // the archive begins; if the line is absent, nothing is compared.
    if (line.rfind("Embedded Stub Size = ", 0) == 0) {
      EXPECT_EQ(line, "Embedded Stub Size = " + std::to_string(archive_start));
    }
    previous = line;
  }
  EXPECT_NE(r.out.find("Everything is Ok"), std::string::npos) << r.out;
}

void PrintTo(const Maker& m, std::ostream* os) {
  *os << m.label;
}

class ReferenceTools : public ::testing::TestWithParam<Maker> {};

TEST_P(ReferenceTools, ArchiveBecomesASelfExtractorTheToolsAccept) {
  const Maker& m = GetParam();
  // The three readers are needed whatever the row's own tool is; if one is missing the test ends
  // without building anything.
  for (const char* tool : {m.tool, "unzip", "7z", "python3"})
    if (!have_tool(tool)) return;
  TempDir dir;
  ASSERT_EQ(run_shell(prepare, dir.path()).exit_code, 0);
  const CommandResult made = run_shell(m.command, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;

  const CommandResult built = run_shell(
      sfxtool("build -o out.exe --zip in.zip --folder 'C:\\Temp\\demo' --info 'test build'"),
      dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  // Exit code 0 is not enough: a warning on standard error fails the test too.
  EXPECT_EQ(built.err, "");

  const Bytes sfx = read_bytes(dir / "out.exe");
  const StubView view = view_like_stub(sfx);
  // Without this an empty view could pass the sum below with 0 on both sides.
  ASSERT_FALSE(view.entries.empty());
  uint64_t total = 0;
  // The sizes come from the walked file, not from in.zip, so the sum shows that the stored total
  // agrees with the entries as built.
  for (const WalkedEntry& e : view.entries) total += e.uncompressed_size;
  EXPECT_EQ(view.total_uncompressed, total);
  EXPECT_EQ((view.options & OPT_ENCRYPTED) != 0, m.encrypted);

  const CommandResult unzip = run_shell("unzip -t -P secret out.exe", dir.path());
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out << unzip.err;
  // The output is searched as well as the exit code, so a complaint about extra bytes is shown
  // with the full text.
  for (const char* fault : {"warning", "attempting to process anyway", "extra bytes"})
    EXPECT_EQ((unzip.out + unzip.err).find(fault), std::string::npos) << unzip.out << unzip.err;

  expect_7z_content(run_shell("7z t -tzip -psecret out.exe", dir.path()), view.archive_start);

  write_bytes(dir / "compare.py", text_bytes(compare));
  // in.zip comes first as the reference. The script runs testzip on out.exe alone, then wants the
  // same names in the same order, equal contents and an equal archive comment.
  const CommandResult python = run_shell("python3 compare.py in.zip out.exe", dir.path());
  EXPECT_EQ(python.exit_code, 0) << python.out << python.err;

  const CommandResult info = run_shell(sfxtool("info out.exe"), dir.path());
  EXPECT_EQ(info.exit_code, 0) << info.out << info.err;
}

INSTANTIATE_TEST_SUITE_P(Makers, ReferenceTools, ::testing::ValuesIn(makers),
                         [](const ::testing::TestParamInfo<Maker>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
