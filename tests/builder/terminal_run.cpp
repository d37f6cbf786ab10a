// A pseudo-terminal session: fork the command on one, answer its cues, collect what it shows;
// and the screen that what it showed leaves.
#include "tests/builder/terminal_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

TerminalRun run_on_terminal(const std::string& command, const fs::path& folder,
                            const std::vector<std::pair<std::string, std::string>>& dialogue) {
  TerminalRun run;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t next = 0;
  size_t heard_from = 0;  // cues are looked for after the previous answer's place
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      break;
    }
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char block[4096];
    const ssize_t got = read(terminal, block, sizeof block);
    if (got <= 0) break;  // the other side has closed: the command has ended
    run.output.append(block, static_cast<size_t>(got));
    if (next < dialogue.size()) {
      const size_t at = run.output.find(dialogue[next].first, heard_from);
      if (at != std::string::npos) {
        const std::string& answer = dialogue[next].second;
        if (write(terminal, answer.data(), answer.size()) < 0) break;
        heard_from = at + dialogue[next].first.size();
        ++next;
      }
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> screen_rows(const std::string& output) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (size_t at = 0; at < output.size(); at++) {
    std::string& row = rows.back();
    const char c = output[at];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else if (c == '\b') {
      if (column > 0) column--;
    } else if (output.compare(at, 3, "\033[K") == 0) {
      if (row.size() > column) row.resize(column);
      at += 2;
    } else {
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}
