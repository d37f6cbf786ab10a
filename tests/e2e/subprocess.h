// Running host programs from the e2e tests, each with a deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct RunOptions {
  std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing) ours
  std::string input;                     // given on standard input, which then closes
  std::string directory;                 // working directory; empty for ours
  double timeout_seconds = 60;
  bool discard_output = false;  // for daemons that would keep our pipes open
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  std::string output;
  std::string errors;

  bool succeeded() const { return exit_code == 0 && !timed_out; }
  // "exit code 3", "killed by signal 9", "timed out after 60 s", for failure messages.
  std::string status_text() const;
};

// Runs a program (looked up in PATH) to its end. On the deadline its whole process group is
// killed. Output is collected until the program itself has ended, not until every process that
// inherited its pipes has: Wine leaves helper processes behind that hold them.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// The absolute path of a program found in PATH, or empty.
std::string find_in_path(const std::string& name);

// A program left running in the background, in a process group of its own, with its output in a
// log file; it is ended by its process id, and is sent SIGTERM should this process die first.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram() { stop(); }

  bool start(const std::vector<std::string>& argv, const std::string& log_path);
  bool running();
  // SIGTERM, then SIGKILL if it has not ended within the grace time.
  void stop(double grace_seconds = 5);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace e2e
