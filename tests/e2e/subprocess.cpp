// Running host programs from the e2e tests, each with a deadline.
#include "tests/e2e/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Starts host programs with fork and exec, either waiting for the end while pumping their pipes or
// leaving them in the background. The waiting run feeds input, drains both outputs, checks for the
// child's end and then the deadline, and sleeps briefly in poll before the next round. Argument
// and environment lists are built before fork, so the child only rearranges descriptors and execs.
// A background program is tracked by its process id alone, which is dropped once the child has
// been reaped.
extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Ours with the changes applied in order, so a later entry for a name wins over an earlier one.
std::vector<std::string> merged_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) result.push_back(*e);
  for (const std::string& change : changes) {
    // The name keeps its '=', so a change to "PATH=" leaves "PATHEXT=..." in place.
    const std::string name = change.substr(0, change.find('=') + 1);
    for (auto it = result.begin(); it != result.end();) {
      it = it->compare(0, name.size(), name) == 0 ? result.erase(it) : it + 1;
    }
    result.push_back(change);
  }
  return result;
}

// The pointers reach into the strings, which must outlive the list and stay unchanged until exec.
// The closing null is what exec takes as the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// Reads what is there without waiting; false once the other end is closed.
bool read_available(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Nothing to read just now still counts as open; other errors count as closed.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The pump loop serves three pipes in turn, so a blocking read or write on one would stall the
// others and the deadline.
void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Just one case applies to an ended child; the other field keeps its default, -1 or 0.
void record_status(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

std::string RunResult::status_text() const {
  // Tested first because a run killed at the deadline records neither code nor signal and would
  // read "exit code -1".
  if (timed_out) return "timed out";
  if (signal) return "killed by signal " + std::to_string(signal);
  return "exit code " + std::to_string(exit_code);
}

std::string find_in_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(start, end - start) + "/" + name;
    struct stat info;
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  int in[2], out[2], err[2];
  // Close-on-exec drops the child's spare pipe ends, while the dup2 copies survive. If the program
  // kept in[1], it would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.errors = "cannot make pipes";
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(options.environment);
  std::vector<char*> arg_list = pointers_to(args);
  std::vector<char*> env_list = pointers_to(env);

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    if (options.discard_output) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    } else {
      dup2(out[1], 1);
      dup2(err[1], 2);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    // On success this does not return. Otherwise the message below goes to the child's stderr, and
    // _exit leaves without running the exit handlers inherited from the parent.
    execvpe(arg_list[0], arg_list.data(), env_list.data());
    std::fprintf(stderr, "cannot run %s: %s\n", arg_list[0], std::strerror(errno));
    _exit(127);
  }
  // The parent gives up the child's ends; holding out[1] or err[1] itself would keep end of file
  // from ever arriving.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.errors = "cannot fork";
    return result;
  }
  setpgid(pid, pid);  // also here, so the group exists before any kill below
  set_nonblocking(in[1]);
  set_nonblocking(out[0]);
  set_nonblocking(err[0]);

  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
  size_t written = 0;
  int input_fd = in[1];
  if (options.input.empty()) {
    close(input_fd);
    input_fd = -1;
  }
  bool out_open = true, err_open = true;
  int status = 0;
  for (;;) {
    if (input_fd >= 0) {
      // A pipe may take only part of the input, so written remembers where the next round resumes.
      ssize_t n = write(input_fd, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (written == options.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(input_fd);
        input_fd = -1;
      }
    }
    if (out_open) out_open = read_available(out[0], result.output);
    if (err_open) err_open = read_available(err[0], result.errors);
    // The child's end is judged here and not by end of file, since a helper that inherited the
    // pipes can hold them open much longer.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      record_status(status, result);
      break;
    }
    if (Clock::now() >= deadline) {
      // The negative id addresses the whole group; the wait after it reaps the child so no zombie
      // is left.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out[0], POLLIN, 0};
    if (err_open) fds[count++] = {err[0], POLLIN, 0};
    if (input_fd >= 0) fds[count++] = {input_fd, POLLOUT, 0};
    // The wait is capped at 20 ms because a child's exit need not wake poll when others hold its
    // pipes.
    poll(fds, count, 20);
  }
  if (input_fd >= 0) close(input_fd);
  // Picks up what was written between the last read and the child's end; being non-blocking, it
  // does not wait for lingering helpers.
  if (out_open) read_available(out[0], result.output);
  if (err_open) read_available(err[0], result.errors);
  close(out[0]);
  close(err[0]);
  return result;
}

bool BackgroundProgram::start(const std::vector<std::string>& argv, const std::string& log_path) {
  // One object tracks one process, so an earlier one is ended before its id is overwritten.
  stop();
  std::vector<std::string> args = argv;
  std::vector<char*> arg_list = pointers_to(args);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the parent died before the line above
    int null = open("/dev/null", O_RDONLY);
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execvp(arg_list[0], arg_list.data());
    // A failed exec shows up only as an early exit: start has already returned true by then.
    _exit(127);
  }
  if (pid < 0) return false;
  setpgid(pid, pid);
  pid_ = pid;
  return true;
}

bool BackgroundProgram::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Once reaped, the id may be reused by the system, so it is forgotten here and cannot be
    // signalled later.
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundProgram::stop(double grace_seconds) {
  if (!running()) return;
  kill(pid_, SIGTERM);
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(grace_seconds * 1000));
  int status = 0;
  // Polls every 20 ms, so a program that ends early is not kept waiting for the full grace time.
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

}  // namespace e2e
