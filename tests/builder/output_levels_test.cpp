// How much build, extract and test say: the progress line on a terminal's standard error and
// nowhere else, cleared at the end; -q for nothing but errors; -v for each file's size and
// packing; and -q with -v refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "resources/plain_texts.h"
#include "tests/builder/terminal_run.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// The line drawn at once at its start and after every change, as well as at the ticks: a short
// run shows it as surely as a long one, whatever the machine's speed.
const std::string every_change = "SFX_PROGRESS_EVERY_CHANGE=1 ";

Bytes noise(size_t size) {
  Bytes bytes(size);
  uint32_t x = 7;
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}

// The lines of progress drawn in a terminal's output: each text that "\r" starts and ESC [ K
// ends and that begins with `doing`.
std::vector<std::string> drawn_lines(const std::string& output, const std::string& doing) {
  std::vector<std::string> lines;
  for (size_t at = output.find("\r" + doing); at != std::string::npos;
       at = output.find("\r" + doing, at + 1)) {
    const size_t end = output.find("\033[K", at);
    if (end == std::string::npos) break;
    lines.push_back(output.substr(at + 1, end - at - 1));
  }
  return lines;
}

// src/ holds a.txt (3,000 bytes), sub/b.txt (5 bytes) and noise.bin (4 MiB that do not deflate);
// big.exe is built from it with every file stored, damaged.exe is big.exe with a byte of
// noise.bin changed.
class OutputLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "src/sub");
    write_bytes(dir / "src/a.txt", text_bytes(std::string(3000, 'a')));
    write_bytes(dir / "src/sub/b.txt", text_bytes("beta\n"));
    write_bytes(dir / "src/noise.bin", noise(4 << 20));
    ASSERT_EQ(run("build --level 0 -o big.exe src").exit_code, 0);
    Bytes damaged = read_bytes(dir / "big.exe");
    damaged[damaged.size() / 2] ^= 0x55;
    write_bytes(dir / "damaged.exe", damaged);
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(every_change + sfxtool(arguments) + " </dev/null", dir.path());
  }
  TerminalRun on_terminal(const std::string& arguments,
                          const std::vector<std::pair<std::string, std::string>>& dialogue = {}) {
    return run_on_terminal(every_change + sfxtool(arguments), dir.path(), dialogue);
  }
  TempDir dir;
};

TEST_F(OutputLevels, OnATerminalTheLineCountsBytesAndFilesAndLeavesNothingBehind) {
  const struct {
    const char* arguments;
    std::string doing;
    std::vector<std::string> screen;  // what the terminal shows at the end
  } cases[] = {
      {"extract big.exe -d out",
       "extracting",
       {"out/a.txt", "out/noise.bin", "out/sub/b.txt",
        std::string(program_caption) + ": 3 file(s) unzipped successfully"}},
      // Nothing is written, and the bytes are counted all the same.
      {"test big.exe",
       "testing",
       {"OK a.txt", "OK noise.bin", "OK sub/b.txt",
        "big.exe: 3 files checked (size and CRC-32 of each), all intact"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TerminalRun r = on_terminal(c.arguments);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::vector<std::string> lines = drawn_lines(r.output, c.doing);
    ASSERT_FALSE(lines.empty()) << r.output;
    // Drawn at the start, before any byte is done; and at last with every byte and file.
    EXPECT_EQ(lines.front(), c.doing + "   0%  0.0 of 4.2 MB  0 of 3 files");
    EXPECT_EQ(lines.back().rfind(c.doing + " 100%  4.2 of 4.2 MB  3 of 3 files", 0), 0u)
        << lines.back();
    // A terminal of unknown size is taken as 80 columns wide, the last one left free.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(screen_rows(r.output), c.screen) << r.output;
  }
}

// Ctrl-C on the terminal in the middle of a build: the build ends with its temporary removed and
// its line wiped, so that the shell's prompt does not come after "building 12% ...".
TEST_F(OutputLevels, AnInterruptedBuildWipesItsLine) {
  write_bytes(dir / "src/more.bin", noise(16 << 20));
  // At the best level on one thread, 20 MiB of noise take seconds; the line is drawn at once.
  const TerminalRun r =
      on_terminal("build -j 1 --level 12 -o stopped.exe src", {{"building", "\x03"}});
  EXPECT_NE(r.exit_code, 0) << r.output;
  ASSERT_NE(r.output.find("\rbuilding"), std::string::npos) << r.output;
  for (const std::string& row : screen_rows(r.output))
    EXPECT_EQ(row.find("building"), std::string::npos) << row;
  EXPECT_FALSE(fs::exists(dir / "stopped.exe"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".sfxtool-"), std::string::npos) << e.path();
}

TEST_F(OutputLevels, WithoutATerminalOnStandardErrorNoProgressIsWritten) {
  for (const char* arguments :
       {"build --level 0 -o again.exe src", "extract big.exe -d out", "test big.exe"}) {
    SCOPED_TRACE(arguments);
    fs::remove_all(dir.path() / "out");
    const CommandResult piped = run(arguments);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err.find_first_of("\r\033"), std::string::npos) << piped.err;
    // Standard output and input on a terminal, standard error into a file.
    fs::remove_all(dir.path() / "out");
    const TerminalRun r = on_terminal(std::string(arguments) + " 2>err.txt");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::string err = slurp(dir.path() / "err.txt");
    EXPECT_EQ(err.find_first_of("\r\033"), std::string::npos) << err;
    EXPECT_EQ(r.output.find('\033'), std::string::npos) << r.output;
  }
}

TEST_F(OutputLevels, QuietSaysNothingButTheErrors) {
  // A run that succeeds says nothing at all, on a terminal too; one that fails says on standard
  // error what it says without -q, and nothing on standard output.
  const struct {
    const char* quiet;
    const char* normal;  // the same without -q; none for a run that succeeds
    int exit_code;
  } cases[] = {
      {"build -q --level 0 -o quiet.exe src", nullptr, 0},
      {"extract -q big.exe -d out", nullptr, 0},
      // Every file there already: each one kept without a question.
      {"extract -q big.exe -d out", nullptr, 0},
      {"extract --quiet --overwrite big.exe -d out", nullptr, 0},
      {"test --quiet big.exe", nullptr, 0},
      {"test -q damaged.exe", "test damaged.exe", 2},
      {"extract -q --overwrite damaged.exe -d damaged",
       "extract --overwrite damaged.exe -d damaged", 2},
      {"test -q missing.exe", "test missing.exe", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quiet);
    const CommandResult r = run(c.quiet);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    if (!c.normal) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    const CommandResult normal = run(c.normal);
    EXPECT_EQ(normal.exit_code, c.exit_code);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.err, normal.err);
  }
  EXPECT_TRUE(fs::exists(dir.path() / "quiet.exe"));
  for (const char* arguments : {"extract -q big.exe -d on-terminal", "test -q big.exe"}) {
    SCOPED_TRACE(arguments);
    const TerminalRun r = on_terminal(arguments);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
  }
}

TEST_F(OutputLevels, VerboseAddsEachFilesSizeAndPacking) {
  // A deflated entry of a known packed size, a stored one of a single byte, and a folder, which
  // gets no line.
  const std::string text(10000, 't');
  const FixtureEntry deflated = deflated_entry("text.txt", text);
  FixtureArchive archive;
  archive.entries = {deflated, stored_entry("one.txt", "1"), stored_entry("folder/", "")};
  write_bytes(dir / "packed.zip", make_zip(archive));
  ASSERT_EQ(run("build -o packed.exe --zip packed.zip").exit_code, 0);
  const size_t packed = deflated.data.size();
  const std::string saved = std::to_string((200 * (text.size() - packed) / text.size() + 1) / 2);

  const struct {
    const char* arguments;
    std::string out;
  } cases[] = {
      {"test -v big.exe",
       "OK a.txt (3,000 bytes, stored 0%)\n"
       "OK noise.bin (4,194,304 bytes, stored 0%)\n"
       "OK sub/b.txt (5 bytes, stored 0%)\n"
       "big.exe: 3 files checked (size and CRC-32 of each), all intact\n"},
      {"extract --verbose big.exe -d out",
       "out/a.txt (3,000 bytes, stored 0%)\n"
       "out/noise.bin (4,194,304 bytes, stored 0%)\n"
       "out/sub/b.txt (5 bytes, stored 0%)\n"},
      {"test -v packed.exe",
       "OK text.txt (10,000 bytes, deflated " + saved +
           "%)\n"
           "OK one.txt (1 byte, stored 0%)\n"
           "packed.exe: 2 files checked (size and CRC-32 of each), all intact\n"},
      {"extract -v packed.exe -d packed", "packed/text.txt (10,000 bytes, deflated " + saved +
                                              "%)\n"
                                              "packed/one.txt (1 byte, stored 0%)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(c.arguments);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(OutputLevels, QuietWithVerboseIsAUsageError) {
  for (const char* command : {"build", "extract", "test"}) {
    for (const char* both : {"-q -v", "--verbose --quiet", "-v --quiet"}) {
      const std::string arguments =
          std::string(command) + " " + both +
          (std::string(command) == "build" ? " -o x.exe src" : " big.exe");
      SCOPED_TRACE(arguments);
      const CommandResult r = run(arguments);
      EXPECT_EQ(r.exit_code, 64);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("sfxtool: -q and -v exclude each other (see 'sfxtool ") +
                           command + " --help')\n");
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x.exe"));
}

}  // namespace

namespace {

// The build's line counts the files' bytes as the workers' pieces are written, and -v names each
// entry as it goes in, with how it was packed.
TEST_F(OutputLevels, BuildShowsItsProgressAndVerboseListsEachEntryAdded) {
  const TerminalRun r = on_terminal("build -o again.exe src");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const std::vector<std::string> lines = drawn_lines(r.output, "building");
  ASSERT_FALSE(lines.empty()) << r.output;
  EXPECT_EQ(lines.front(), "building   0%  0.0 of 4.2 MB  0 of 3 files");
  EXPECT_EQ(lines.back().rfind("building 100%  4.2 of 4.2 MB  3 of 3 files", 0), 0u)
      << lines.back();
  const std::vector<std::string> screen = screen_rows(r.output);
  ASSERT_EQ(screen.size(), 1u) << r.output;
  EXPECT_EQ(screen[0].rfind("again.exe: 4 entries, ", 0), 0u) << screen[0];

  const CommandResult v = run("build -v -o listed.exe src");
  EXPECT_EQ(v.exit_code, 0) << v.err;
  EXPECT_EQ(v.out.substr(0, v.out.rfind("  adding:")),
            "  adding: a.txt (deflated 99%)\n"
            "  adding: noise.bin (stored 0%)\n"
            "  adding: sub/ (stored 0%)\n");
  EXPECT_EQ(v.out.substr(v.out.rfind("  adding:"))
                .rfind("  adding: sub/b.txt (stored 0%)\n"
                       "listed.exe: 4 entries, ",
                       0),
            0u)
      << v.out;
}

}  // namespace
