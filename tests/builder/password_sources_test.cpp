// The password from --password-file or SFXTOOL_PASSWORD, for every command that takes one, and
// never on the command line's neighbours: the tool's own output.
#include <gtest/gtest.h>

#include "tests/builder/test_files.h"

namespace {

// Runs sfxtool through a shell in a temporary folder and checks which password source it uses,
// which one wins and what it refuses. Each run goes through one helper that sets or unsets
// SFXTOOL_PASSWORD and searches the output for both passwords. The first test builds two archives
// that its table then tests and extracts; the others cover refusals and help texts. This string
// must stay one that no path or message contains, or that search fails.
const char* const secret = "s3cr3t-phrase";

class PasswordSources : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "src");
    write_bytes(dir / "src/a.txt", text_bytes("alpha\n"));
    // The CRLF and the second line must not count: file.exe, built from this file, has to open
    // with the bare secret from the environment.
    write_bytes(dir / "pw.txt", text_bytes(std::string(secret) + "\r\nsecond line\n"));
    write_bytes(dir / "wrong.txt", text_bytes("w-r-o-n-g\n"));
    write_bytes(dir / "blank.txt", text_bytes("\nsecond line\n"));
  }
  // `environment`: the value of SFXTOOL_PASSWORD, or nullptr to leave it unset.
  CommandResult run(const std::string& arguments, const char* environment = nullptr) {
    // An empty string still sets the variable, which the empty-password case needs. Unsetting it
    // keeps a value inherited from the caller's shell out of the nullptr cases.
    const std::string env = environment ? "SFXTOOL_PASSWORD=" + quote(environment) + " "
                                        : std::string("env -u SFXTOOL_PASSWORD ");
    const CommandResult r = run_shell(env + sfxtool(arguments) + " </dev/null", dir.path());
    // EXPECT rather than ASSERT, which returns void and would not compile in a method that returns
    // a result.
    EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("w-r-o-n-g"), std::string::npos) << r.out << r.err;
    return r;
  }
  TempDir dir;
};

TEST_F(PasswordSources, AFileOrTheEnvironmentGivesThePasswordAndAnOptionWins) {
  const CommandResult from_file = run("build -o file.exe --password-file pw.txt src");
  // Fatal, because the table below needs this archive.
  ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
  EXPECT_EQ(from_file.err, "");
  const CommandResult from_environment = run("build -o env.exe src", secret);
  ASSERT_EQ(from_environment.exit_code, 0) << from_environment.err;
  EXPECT_EQ(from_environment.err,
            "sfxtool: note: encrypting every file with the password from SFXTOOL_PASSWORD\n");
  // The rows set a right source against a wrong one. With wrong.txt named and the secret in the
  // environment the result is 2, so a failed option does not fall back to the variable.
  const struct {
    std::string arguments;
    const char* environment;
    int exit_code;
  } cases[] = {
      {"test file.exe", nullptr, 2},  // no password, and no terminal to ask on
      {"test file.exe", secret, 0},
      {"test env.exe --password-file pw.txt", nullptr, 0},
      {"test env.exe --password-file wrong.txt", nullptr, 2},
      {"test env.exe --password-file pw.txt", "w-r-o-n-g", 0},
      {"test env.exe --password " + std::string(secret), "w-r-o-n-g", 0},
      {"test env.exe --password-file wrong.txt", secret, 2},
      {"extract file.exe -d out-env", secret, 0},
      {"extract env.exe -d out-file --password-file pw.txt", nullptr, 0},
      {"extract env.exe -d out-wrong --password-file wrong.txt", nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments + (c.environment ? std::string(" with ") + c.environment : ""));
    const CommandResult r = run(c.arguments, c.environment);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  }
  EXPECT_EQ(read_bytes(dir / "out-env/a.txt"), text_bytes("alpha\n"));
  EXPECT_EQ(read_bytes(dir / "out-file/a.txt"), text_bytes("alpha\n"));
}

TEST_F(PasswordSources, TwoOptionsAnEmptyPasswordOrAnUnreadableFileAreRefused) {
  // No row may leave an x.exe, so the test and extract rows expect their password message even
  // though the archive they name is missing.
  const struct {
    const char* arguments;
    const char* environment;
    int exit_code;
    const char* message;
  } cases[] = {
      {"build -o x.exe --password p --password-file pw.txt src", nullptr, 64,
       "--password and --password-file exclude each other"},
      {"test x.exe --password-file pw.txt --password p", nullptr, 64,
       "--password and --password-file exclude each other"},
      {"extract x.exe --password p --password-file pw.txt", nullptr, 64,
       "--password and --password-file exclude each other"},
      {"build -o x.exe --password-file blank.txt src", nullptr, 64,
       "build needs a non-empty password, and the password file 'blank.txt' gives an empty one"},
      {"build -o x.exe src", "", 64,
       "build needs a non-empty password, and SFXTOOL_PASSWORD gives an empty one"},
      {"build -o x.exe --password-file missing.txt src", nullptr, 2,
       "cannot read password file 'missing.txt'"},
      {"test x.exe --password-file src", nullptr, 2,
       "cannot read password file 'src': is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(c.arguments, c.environment);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "x.exe"));
  }
}

TEST_F(PasswordSources, EveryCommandThatTakesAPasswordRecommendsTheQuietWays) {
  for (const char* command : {"build", "test", "extract"}) {
    SCOPED_TRACE(command);
    const std::string help = run(std::string(command) + " --help").out;
    EXPECT_NE(help.find("--password-file FILE"), std::string::npos);
    EXPECT_NE(help.find("SFXTOOL_PASSWORD"), std::string::npos);
    // The newline pins where the help text wraps, so rewrapping that paragraph fails here even
    // with the same words.
    EXPECT_NE(help.find("prefer\n"), std::string::npos);
  }
}

}  // namespace
