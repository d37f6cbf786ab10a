// "sfxtool extract" as users meet it: exit codes, the stub's messages, the overwrite answers,
// passwords, the folder it extracts into, and the questions it asks on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "builder/config_block.h"
#include "resources/plain_texts.h"
#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/terminal_run.h"
#include "tests/builder/test_files.h"
#include "tests/support/traditional_keys.h"

namespace {

// A message box of the stub as it appears on standard error: the caption, a colon and the text on
// one line. The tests compare whole outputs with it, so any extra line fails them.
std::string box(const std::string& text) {
  return std::string(program_caption) + ": " + text + "\n";
}

// The count covers files alone: the fixture's empty folder is extracted but not counted, so a full
// run of it ends with done(2).
std::string done(int files) {
  return box(std::to_string(files) + " file(s) unzipped successfully");
}

// The name the simulated desktop gives a host path.
std::string windows(const fs::path& path) {
  // The host's root is drive Z:, so "/tmp/w/out/a.txt" becomes "Z:\tmp\w\out\a.txt". The path must
  // be absolute, or the result would have no backslash after the colon.
  std::string name = "Z:" + path.string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// A folder src/ with a.txt, sub/b.txt and an empty folder, built into self-extractors.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "src/sub");
    fs::create_directories(dir.path() / "src/empty");
    write_bytes(dir / "src/a.txt", text_bytes(std::string(3000, 'a')));
    write_bytes(dir / "src/sub/b.txt", text_bytes("beta\n"));
  }
  // Builds again over the same name, which lets a loop use other options for each case. The ASSERT
  // leaves only this helper, not the test that called it, so a failed build is recorded and the
  // test runs on.
  void build(const std::string& options, const std::string& name = "setup.exe") {
    const CommandResult r = run(sfxtool("build -o " + name + " " + options + " src"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  CommandResult run(const std::string& command) { return run_shell(command, dir.path()); }
  CommandResult extract(const std::string& arguments) {
    return run(sfxtool("extract " + arguments));
  }
  TempDir dir;
};

TEST_F(Extract, CompleteRunListsEachFileAndEndsWithTheSuccessBox) {
  build("");
  const CommandResult r = extract("setup.exe -d out");
  EXPECT_EQ(r.exit_code, 0);
  // The empty folder is made but gets no line of its own; only the two files are listed.
  EXPECT_EQ(r.out, "out/a.txt\nout/sub/b.txt\n");
  EXPECT_EQ(r.err, done(2));
  EXPECT_EQ(slurp(dir.path() / "out/a.txt"), std::string(3000, 'a'));
  EXPECT_TRUE(fs::is_directory(dir.path() / "out/empty"));
}

struct Damage {
  const char* label;
  const char* build_options;
  // Changes the file in place. The view gives it the offsets of the header, the configuration
  // block, the entries and the end record.
  std::function<void(Bytes& file, const StubView& view)> change;
  std::string message;
  // Whether a.txt is on the disk after the failure: true only where the fault lies in an entry
  // that comes after it.
  bool something_extracted;
};

TEST_F(Extract, DamagedFilesStopWithTheStubsMessageAndExitTwo) {
  const std::string header_corrupt = header_corrupt_text;
  const std::string damaged =
      "Zip file is damaged, truncated, or has been changed since it was created.   If you "
      "downloaded this file, try downloading again.";
  // Bytes the stub's CRC covers give the header text, while faults outside it give the text about
  // a damaged zip. For the entry point, the 4 bytes at offset 60 locate the PE header; 4 bytes of
  // signature, 20 of file header and 16 of optional header lead to the field at 40. The cut file
  // keeps just 2 bytes of its end record.
  const Damage cases[] = {
      {"a byte of the stub", "", [](Bytes& f, const StubView&) { f[0x400] ^= 0x20; },
       header_corrupt, false},
      {"a byte of the header strings", "--note hello",
       [](Bytes& f, const StubView& v) { f[v.header_offset + 1] ^= 0x20; }, header_corrupt, false},
      {"the entry point, outside the CRC", "--crc-from-sections",
       [](Bytes& f, const StubView&) { f[get32(&f[60]) + 40] ^= 0x10; }, damaged, false},
      {"the file cut short", "", [](Bytes& f, const StubView& v) { f.resize(v.end_record + 2); },
       damaged, false},
      {"not marked complete", "--no-crc",
       [](Bytes& f, const StubView& v) { put16(&f[v.block_at + CONFIG_COMPLETION_MARK], 0); },
       // A box is one line: its line breaks are shown as \n, as escaped() shows them.
       "This is an incomplete self-extractor;\\nplease re-create the file and try again.", false},
      {"a data byte of the last entry", "--level 0",
       [](Bytes& f, const StubView& v) {
         const WalkedEntry& last = v.entries.back();
         // A local header has 30 fixed bytes and then the name, so this is the first byte of the
         // data. Level 0 stores it as it is: the flip changes the content rather than breaking a
         // deflate stream, and only the CRC can tell.
         f[last.offset + 30 + last.name.size()] ^= 0x01;
       },
       "Bad CRC", true},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.label);
    build(c.build_options);
    Bytes file = read_bytes(dir / "setup.exe");
    // The view is made from the intact file before the change runs, so its offsets are right even
    // for the case that shortens the file.
    c.change(file, view_like_stub(file));
    write_bytes(dir / "damaged.exe", file);
    // Files left by the case before would make the check for a.txt below pass or fail wrongly.
    fs::remove_all(dir.path() / "out");
    const CommandResult r = extract("damaged.exe -d out");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind(std::string(program_caption) + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(dir.path() / "out/a.txt"), c.something_extracted);
  }
}

// `asked` says whether the question appears on standard error, not whether anyone could answer it:
// --skip-existing and a run without a terminal both show it with the answer No.
struct OverwriteCase {
  const char* build_options;
  const char* flag;
  bool replaced;
  bool asked;
};

// The option given to extract wins over the preset built into the package: built with --overwrite
// and run with --skip-existing, the old file stays.
TEST_F(Extract, ExistingFilesAreReplacedOnlyWhenTheAnswerOrThePresetSaysSo) {
  const OverwriteCase cases[] = {
      {"", "--overwrite", true, false},
      {"", "--skip-existing", false, true},
      {"", "", false, true},  // no terminal: the answer No
      {"--overwrite", "", true, false},
      {"--overwrite", "--skip-existing", false, true},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.build_options) + " / " + c.flag);
    build(c.build_options);
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    // Only a.txt is there beforehand, so sub/b.txt is extracted in every case and shows that a No
    // passes over one file without ending the run.
    write_bytes(dir / "out/a.txt", text_bytes("old"));
    const CommandResult r = extract(std::string("setup.exe -d out ") + c.flag);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(slurp(dir.path() / "out/a.txt"), c.replaced ? std::string(3000, 'a') : "old");
    EXPECT_EQ(slurp(dir.path() / "out/sub/b.txt"), "beta\n");
    const std::string question =
        "File " + windows(dir.path() / "out/a.txt") + " already exists.  Overwrite file?";
    // A file that was passed over is not counted, hence done(1) after a No. The exact comparison
    // also proves that no question is shown when the file is replaced.
    EXPECT_EQ(r.err, c.asked ? box(question + " [No]") + done(1) : done(2));
  }
}

// A password other than `right` that the first encrypted entry of `file` refuses. Any other
// password passes an entry's check byte once in 256 times, and which ones do depends on the
// random bytes of its encryption header.
std::string refused_password(const Bytes& file, const std::string& right) {
  for (const WalkedEntry& e : view_like_stub(file).entries) {
    // Bit 0 of the flags marks an encrypted entry; the others have no check byte to compare.
    if ((e.flags & 1) == 0) continue;
    // The loop needs no bound: a candidate fails to differ only once in 256 times, so "wrong0"
    // nearly always does and a few more tries settle the rest.
    for (int n = 0;; ++n) {
      const std::string wrong = "wrong" + std::to_string(n);
      if (decrypted_check_byte(e.data.data(), wrong) != decrypted_check_byte(e.data.data(), right))
        return wrong;
    }
  }
  // ADD_FAILURE records the failure without returning, so a value must still follow.
  ADD_FAILURE() << "no encrypted entry";
  return "";
}

TEST_F(Extract, PasswordsFromTheCommandLine) {
  build("--password secret");
  // Must come after the build, since it reads the encryption header of this very file; a password
  // picked for another build might pass the check byte here.
  const std::string wrong =
      refused_password(read_bytes((dir.path() / "setup.exe").string()), "secret");
  struct {
    std::string option;
    std::string message;
  } cases[] = {
      {"--password secret", ""},
      {"--password " + wrong, "Incorrect password specified"},
      {"", "No password specified"},  // no terminal to ask on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(dir.path() / "out");
    const CommandResult r = extract(std::string("setup.exe -d out ") + c.option);
    if (c.message.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(slurp(dir.path() / "out/sub/b.txt"), "beta\n");
      continue;
    }
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, box(c.message) + "sfxtool: Unzip Aborted\n");
    EXPECT_FALSE(fs::exists(dir.path() / "out/a.txt"));
  }
}

// Into one pipe, standard output's lines keep their place before what follows on standard error:
// the summary after every file, and a file that passed its test before the box about the next.
TEST_F(Extract, ThroughOnePipeTheLinesComeInTheOrderTheyWereWritten) {
  build("--level 0");
  // Both streams go into one pipe, so the text read back has the order in which the lines were
  // really written. The exit code would be that of cat, so it is not looked at.
  const CommandResult extracted = run(sfxtool("extract setup.exe -d out") + " 2>&1 | cat");
  EXPECT_EQ(extracted.out, "out/a.txt\nout/sub/b.txt\n" + done(2));
  Bytes file = read_bytes(dir / "setup.exe");
  const std::string data = "beta\n";
  // The text can be found in the file because level 0 stores it without compression.
  const auto at = std::search(file.begin(), file.end(), data.begin(), data.end());
  ASSERT_NE(at, file.end());
  *at = 'B';  // the stored data of sub/b.txt, which its CRC no longer matches
  write_bytes(dir / "setup.exe", file);
  const CommandResult tested = run(sfxtool("test setup.exe") + " 2>&1 | cat");
  const size_t box_at = tested.out.find(program_caption);
  ASSERT_NE(box_at, std::string::npos) << tested.out;
  EXPECT_EQ(tested.out.rfind("OK a.txt\n", 0), 0u) << tested.out;
  // The first and the last find agree, so the line for a.txt was written exactly once and not
  // repeated when the output was flushed around the box.
  EXPECT_EQ(tested.out.find("OK a.txt"), tested.out.rfind("OK a.txt"));
}

TEST_F(Extract, WithoutAFolderTheCurrentOneIsTakenAndTheProposedOneOnlyWhenAskedFor) {
  struct {
    std::string folder_option;
    const char* proposed;  // where --to-proposed-folder lands, from the current folder run/
  } cases[] = {
      {"", "."},
      {"--folder .", "."},
      {"--folder 'unpacked\\here'", "unpacked/here"},
      {"--folder '" + windows(dir.path() / "absolute") + "'", "../absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder_option);
    build(c.folder_option);
    // Each package is run both ways: plainly, when everything must land in run/ whatever the
    // package proposes, and with the option, when it must land in the proposed folder.
    for (const char* option : {"", " --to-proposed-folder"}) {
      SCOPED_TRACE(option);
      fs::remove_all(dir.path() / "run");
      fs::remove_all(dir.path() / "absolute");
      fs::create_directories(dir.path() / "run");
      const CommandResult r =
          run("cd run && " + sfxtool(std::string("extract ../setup.exe") + option));
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const bool proposed = *option != 0;
      EXPECT_EQ(slurp(dir.path() / "run" / (proposed ? c.proposed : ".") / "sub/b.txt"), "beta\n");
      if (proposed) continue;
      // Nothing lands where the package proposes, in the current folder or outside it.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path() / "run"))
        names.push_back(e.path().filename());
      // A directory iterator gives names in no fixed order, so they are sorted before the
      // comparison. A folder "unpacked" made by mistake would show up here as a fourth name.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "empty", "sub"}));
      EXPECT_FALSE(fs::exists(dir.path() / "absolute"));
    }
  }
}

TEST_F(Extract, FoldersBeyondAsciiAreNamedInTheDesktopsCodePage) {
  build("");
  fs::create_directories(dir.path() / "café");
  fs::copy_file(dir.path() / "setup.exe", dir.path() / "café/setup.exe");
  // The program, the current folder and the folder given reach the stub in code page 1252, and
  // come back to the host as they were.
  const CommandResult r = run("cd café && " + sfxtool("extract setup.exe -d déjà"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "déjà/a.txt\ndéjà/sub/b.txt\n");
  EXPECT_EQ(slurp(dir.path() / "café/déjà/sub/b.txt"), "beta\n");
  // Code page 1252 has a byte for é and à but none for 日. The whole of standard error is the
  // tool's own line, with no box of the stub before it.
  const CommandResult refused = extract("setup.exe -d 日本");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "sfxtool: '日本' has a name that code page 1252 cannot write: '日本' (U+65E5 '日')\n");
}

TEST_F(Extract, AFolderOnADriveThatIsNotHereStopsWithTheStubsMessageAndAHint) {
  build("--folder 'C:\\Program Files\\Demo'");
  const CommandResult r = extract("setup.exe --to-proposed-folder");
  EXPECT_EQ(r.exit_code, 2);
  // The order matters to the reader: the stub's own message, the end of the run, and then the
  // tool's note that explains why a folder on C: cannot work here.
  EXPECT_EQ(r.err, box("Drive C is not a valid drive, unzip operation cancelled.") +
                       "sfxtool: Unzip Aborted\n"
                       "sfxtool: note: the proposed folder C:\\Program Files\\Demo lies outside "
                       "drive Z:, the only drive here; choose one with -d\n");
}

TEST_F(Extract, MistakesInTheCallAreUsageErrors) {
  build("");
  for (const char* arguments :
       {"", "setup.exe other.exe", "setup.exe --overwrite --skip-existing", "setup.exe --bogus"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(extract(arguments).exit_code, 64);
  }
  EXPECT_EQ(extract("setup.exe -d out --to-proposed-folder").err,
            "sfxtool: -d and --to-proposed-folder exclude each other (see 'sfxtool extract "
            "--help')\n");
  EXPECT_NE(extract("--help").out.find("--to-proposed-folder"), std::string::npos);
  // A readable file that is no self-extractor is an error of the input, exit code 2, and not a
  // mistake in the call, which gives 64.
  const CommandResult not_sfx = extract("src/a.txt");
  EXPECT_EQ(not_sfx.exit_code, 2);
  EXPECT_EQ(not_sfx.err,
            "sfxtool: 'src/a.txt' holds no configuration block; it is not a "
            "self-extractor\n");
}

TEST_F(Extract, OnATerminalTheOverwriteQuestionIsAskedAndCancelEndsTheRun) {
  build("");
  fs::create_directories(dir.path() / "out/sub");
  write_bytes(dir / "out/a.txt", text_bytes("old a"));
  write_bytes(dir / "out/sub/b.txt", text_bytes("old b"));
  // A typing mistake is asked again; then Yes for a.txt, Cancel for sub/b.txt.
  const TerminalRun r =
      run_on_terminal(sfxtool("extract setup.exe -d out"), dir.path(),
                      {{"[C]ancel? ", "maybe\n"}, {"[C]ancel? ", "y\n"}, {"[C]ancel? ", "C\n"}});
  // Cancel is the user's choice and ends with 1, unlike the 2 of an error. What was extracted
  // before it stays: a.txt is already replaced, and sub/b.txt keeps its old text.
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(slurp(dir.path() / "out/a.txt"), std::string(3000, 'a'));
  EXPECT_EQ(slurp(dir.path() / "out/sub/b.txt"), "old b");
  EXPECT_NE(r.output.find("Overwrite file? [Y]es, [N]o, [C]ancel? "), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("sfxtool: Unzip Aborted"), std::string::npos) << r.output;
}

TEST_F(Extract, OnATerminalThePasswordIsAskedWithoutEcho) {
  build("--password 'pa ss'");
  // The typed x is taken back by the delete character 0x7F, so what is entered is "pa ss", the
  // password of the build, with its space kept.
  const TerminalRun r = run_on_terminal(sfxtool("extract setup.exe -d out"), dir.path(),
                                        {{"Password: ", "pa x\x7fss\n"}});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(slurp(dir.path() / "out/sub/b.txt"), "beta\n");
  EXPECT_EQ(r.output.find("pa"), std::string::npos) << r.output;
  // Four stars stand for "pa x"; backspace, space, backspace wipes the last one, and two more
  // stars follow for "ss".
  EXPECT_NE(r.output.find("Password: ****\b \b**"), std::string::npos) << r.output;
}

TEST_F(Extract, OnATerminalALargeArchiveShowsItsProgress) {
  std::string noise(600 << 10, '\0');
  uint32_t x = 1;
  // The top byte of each step gives noise that hardly compresses, so the archive stays near 600
  // KiB and the progress passes through many values.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  write_bytes(dir / "src/noise.bin", text_bytes(noise));
  build("");
  // The line is drawn at every change, not only at the ticks, so that it shows however fast the
  // run is.
  const TerminalRun r = run_on_terminal(
      "SFX_PROGRESS_EVERY_CHANGE=1 " + sfxtool("extract setup.exe -d out"), dir.path(), {});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("\rextracting  50%  "), std::string::npos) << r.output;
  // The line is wiped before the next file's line and at the end.
  EXPECT_NE(r.output.find("\r\033[Kout/sub/b.txt"), std::string::npos) << r.output;
  // screen_rows() gives the rows as they finally stand on the screen, so a progress line that was
  // not wiped would show up as an extra row or as leftover text. The rows carry no line end, so
  // the last character of done(3) is cut off.
  EXPECT_EQ(screen_rows(r.output),
            (std::vector<std::string>{"out/a.txt", "out/noise.bin", "out/sub/b.txt",
                                      done(3).substr(0, done(3).size() - 1)}))
      << r.output;
}

}  // namespace
