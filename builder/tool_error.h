// The failures sfxtool reports, each as one message that says what went wrong.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Thrown for anything that stops a command; main prints it as "sfxtool: <message>".
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

// A mistake in how the tool was called; the command answers with a hint at its --help.
class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message) {}
};

// Several problems found in one pass, so that a user can mend them all before the next run: a
// problem alone is the message, more are listed one to a line under `heading`.
inline void refuse_all(const std::vector<std::string>& problems, const std::string& heading) {
  if (problems.empty()) return;
  if (problems.size() == 1) throw ToolError(problems[0]);
  std::string message = heading + " (" + std::to_string(problems.size()) + "):";
  for (const std::string& p : problems) message += "\n  " + p;
  throw ToolError(message);
}
