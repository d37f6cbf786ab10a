// The exit codes of every command: one kind of failure ends every command with one code, and the
// help texts and the README show the one table of them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "builder/exit_codes.h"
#include "tests/builder/test_files.h"

namespace {

// ok.exe and locked.exe (password "pw") from src/, damaged.exe whose stub fails its CRC, a set
// of disks whose last disk is missing, and folders that cannot be built from.
class ExitCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "src");
    fs::create_directories(dir.path() / "empty");
    fs::create_directories(dir.path() / "bad");
    write_bytes(dir / "src/a.txt", text_bytes("a"));
    write_bytes(dir / "bad/CON.txt", text_bytes("a device"));
    write_bytes(dir / "pw.txt", text_bytes("pw\n"));
    write_bytes(dir / "wrong.txt", text_bytes("not it\n"));
    Bytes noise(150 * 1024);
    uint32_t x = 1;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    fs::create_directories(dir.path() / "large");
    write_bytes(dir / "large/noise.bin", noise);
    for (const char* build : {"-o ok.exe src", "-o locked.exe --password-file pw.txt src",
                              "-o set --span 64k --level 0 large"})
      ASSERT_EQ(run(std::string("build ") + build).exit_code, 0) << build;
    Bytes damaged = read_bytes(dir / "ok.exe");
    damaged[0x300] ^= 0xFF;  // in the stub's code, which its CRC covers
    write_bytes(dir / "damaged.exe", damaged);
    fs::remove_all(dir.path() / "set/disk3");
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments) + " </dev/null", dir.path());
  }
  TempDir dir;
};

TEST_F(ExitCodes, EachKindOfFailureEndsEveryCommandAlike) {
  const struct {
    const char* arguments;
    int code;
  } cases[] = {
      // done
      {"--help", EXIT_DONE},
      {"build --help", EXIT_DONE},
      {"build -o new.exe src", EXIT_DONE},
      {"info ok.exe", EXIT_DONE},
      {"test locked.exe --password-file pw.txt", EXIT_DONE},
      {"extract ok.exe -d out", EXIT_DONE},
      {"--version", EXIT_DONE},
      // not done, without an error of the tool: given up, or info's checks failed
      {"info damaged.exe", EXIT_NOT_DONE},
      {"extract set/disk1/SETUP.EXE -d given-up", EXIT_NOT_DONE},
      {"test set/disk1/SETUP.EXE", EXIT_NOT_DONE},
      // an error: cannot read
      {"build -o x.exe missing", EXIT_ERROR},
      {"build -o x.exe --zip missing.zip", EXIT_ERROR},
      {"build -o x.exe --password-file missing.txt src", EXIT_ERROR},
      {"info missing.exe", EXIT_ERROR},
      {"test missing.exe", EXIT_ERROR},
      {"extract missing.exe -d out", EXIT_ERROR},
      {"test locked.exe --password-file missing.txt", EXIT_ERROR},
      {"--version --stub missing.exe", EXIT_ERROR},
      // an error: an input refused, damaged or not a self-extractor
      {"build -o x.exe empty", EXIT_ERROR},
      {"build -o x.exe bad", EXIT_ERROR},
      {"build -o x.exe --zip ok.exe --stub src/a.txt", EXIT_ERROR},
      {"info src/a.txt", EXIT_ERROR},
      {"test src/a.txt", EXIT_ERROR},
      {"extract src/a.txt -d out", EXIT_ERROR},
      {"test damaged.exe", EXIT_ERROR},
      {"extract damaged.exe -d damaged-out", EXIT_ERROR},
      {"test locked.exe --password-file wrong.txt", EXIT_ERROR},
      // an error: cannot write
      {"build -o no/such/folder/x.exe src", EXIT_ERROR},
      // misuse
      {"", EXIT_MISUSE},
      {"frobnicate", EXIT_MISUSE},
      {"help frobnicate", EXIT_MISUSE},
      {"build -o x.exe", EXIT_MISUSE},
      {"build -o x.exe --shiny src", EXIT_MISUSE},
      {"build -o x.exe --password pw --password-file pw.txt src", EXIT_MISUSE},
      {"info", EXIT_MISUSE},
      {"info ok.exe --codepage 850", EXIT_MISUSE},
      {"test", EXIT_MISUSE},
      {"test ok.exe ok.exe", EXIT_MISUSE},
      {"test ok.exe --password pw --password-file pw.txt", EXIT_MISUSE},
      {"extract", EXIT_MISUSE},
      {"extract ok.exe --overwrite --skip-existing", EXIT_MISUSE},
      {"--version extra", EXIT_MISUSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(c.arguments);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    if (c.code != EXIT_DONE) {
      EXPECT_NE(r.err, "");
    }
  }
}

// The table's rows as code -> text, its wrapped lines joined.
std::map<int, std::string> help_rows(const std::string& help) {
  std::map<int, std::string> rows;
  std::istringstream lines(help.substr(help.find("exit codes")));
  std::string line;
  int code = -1;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    const size_t text = line.find_first_not_of(' ', line.find(' ', 2));
    if (line[2] != ' ') {
      code = std::stoi(line.substr(2));
      rows[code] = line.substr(text);
    } else {
      rows[code] += " " + line.substr(line.find_first_not_of(' '));
    }
  }
  return rows;
}

TEST_F(ExitCodes, EveryHelpAndTheReadmeShowTheOneTable) {
  const std::map<int, std::string> rows = help_rows(exit_code_table);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.begin()->first, 0);
  EXPECT_EQ(rows.rbegin()->first, EXIT_MISUSE);
  for (const char* help : {"--help", "build --help", "info --help", "extract --help", "test --help",
                           "--version --help"}) {
    SCOPED_TRACE(help);
    const std::string out = run(help).out;
    EXPECT_NE(out.find(exit_code_table), std::string::npos);
  }
  std::ifstream readme(std::string(SFX_SOURCE_DIR) + "/README.md");
  std::ostringstream text;
  text << readme.rdbuf();
  for (const auto& [code, meaning] : rows) {
    SCOPED_TRACE(code);
    EXPECT_NE(text.str().find("| " + std::to_string(code) + " | " + meaning + " |"),
              std::string::npos)
        << meaning;
  }
}

}  // namespace
