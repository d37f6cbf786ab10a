// The e2e rig's host side: the X display, the Wine prefix and runs of the driver.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/transcript.h"

namespace e2e {

struct DriveOptions {
  // For the whole driver run, a safety net: the script's waits have timeouts of their own.
  double timeout_seconds = 120;
  // Added to Wine's environment; code_page_932_environment(), say, gives the programs code
  // page 932.
  std::vector<std::string> environment;
  // The driver's working directory, and so the started program's; the work folder when empty.
  std::filesystem::path directory;
  // The driver and its programs run as an ordinary user (see as_user below) in a prefix of their
  // own, instead of as whoever runs the tests.
  bool as_user = false;
};

struct DriveResult {
  std::string script;
  RunResult run;
  Transcript transcript;

  // The driver ran every command of the script.
  bool succeeded() const { return run.succeeded() && transcript.all("error").empty(); }
  // The message of the driver's error line, or a description of how the run ended without one.
  std::string error() const;
  // Script, report and Wine's own messages, for a failure message.
  std::string report() const;
};

// The display, the prefix and a persistent wineserver, shared by every e2e test of the process
// and shut down after the last one.
class WineSession {
 public:
  // Starts the session on first use.
  static WineSession& shared();
  // Ends it: every Wine process of the prefix, the server and the display.
  static void shut_down_shared();

  ~WineSession();

  // Non-empty when wine or Xvfb is absent: the tests are skipped with this message.
  const std::string& skip_reason() const { return skip_reason_; }
  // Non-empty when the session could not be started although the tools are there.
  const std::string& failure() const { return failure_; }

  DriveResult drive(const std::string& script, const DriveOptions& options = {});
  // Runs a Win32 program of the build (its Windows path, then its arguments) with "wine" in the
  // session's prefix, with the work folder as its working directory and `environment` added to
  // Wine's.
  RunResult run(const std::vector<std::string>& program_and_arguments, double timeout_seconds = 60,
                const std::vector<std::string>& environment = {});

  // Runs a command under the session's Wine ("wine reg add ...", say) to its end.
  RunResult wine_tool(const std::vector<std::string>& argv, double timeout_seconds = 60,
                      const std::vector<std::string>& environment = {});

  const std::filesystem::path& work_dir() const { return work_dir_; }
  const std::string& display() const { return display_; }

  // Wine leaves it to the host to refuse a write, and the host refuses root none: what a user
  // meets at a file or folder without write bits shows only when the programs run as a user.
  // When the tests run as root, DriveOptions::as_user runs them as this user and `give_to_user`
  // makes a case's folder tree that user's; otherwise both leave things as they are.
  static constexpr unsigned kUserId = 65534;
  void give_to_user(const std::filesystem::path& path);

 private:
  WineSession();
  void start();
  bool start_display();
  bool prepare_prefix();
  bool prepare_user_prefix();
  std::vector<std::string> wine_environment() const;
  std::vector<std::string> user_environment() const;
  std::vector<std::string> as_user(const std::vector<std::string>& argv) const;
  void kill_wine();

  std::string skip_reason_;
  std::string failure_;
  std::filesystem::path work_dir_;
  std::filesystem::path prefix_;
  std::filesystem::path user_prefix_;  // made from prefix_ on the first run as the user
  bool user_prefix_ready_ = false;
  std::string user_failure_;  // why the user's prefix could not be made
  std::string display_;
  BackgroundProgram xvfb_;
  int lock_fd_ = -1;
};

// A driver script from its lines.
std::string script(std::initializer_list<std::string> lines);

// Wine takes the programs' ANSI code page from the Unix locale (1252 in the session's own), and
// this machine need not have a Japanese one: the first call makes ja_JP.UTF-8 in the work folder
// with localedef (package locales), later calls and runs reuse it. The entries to add to a run's
// environment (DriveOptions::environment, WineSession::run) for GetACP() to give 932; empty
// when the locale cannot be made, with the reason in `failure`.
std::vector<std::string> code_page_932_environment(std::string* failure = nullptr);

// The path under which Wine's programs see a host file (its Z: drive is the host's root).
std::string windows_path(const std::filesystem::path& host_path);

// A Win32 program built beside the stub (the driver, e2e_box_program.exe, ...), as Wine sees it.
std::string win32_program(const std::string& file_name);

// The stub as the build made it, as Wine sees it.
std::string stub_program();

// Base of the e2e tests: skips when wine or Xvfb is absent, fails when the session is broken.
class WineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  DriveResult drive(const std::string& script, const DriveOptions& options = {});

  // The Windows path for "snap" of a snapshot called NAME of this test (a BMP in the build
  // tree's snapshot folder); keep_snapshot(NAME) then turns it into a PNG beside it, and
  // fails the test when there is no snapshot to convert.
  std::string snapshot(const std::string& name) const;
  std::filesystem::path keep_snapshot(const std::string& name) const;

 private:
  std::filesystem::path snapshot_base(const std::string& name) const;
};

}  // namespace e2e
