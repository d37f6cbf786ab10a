// The failures sfxtool reports, each as a single line that says what went wrong.
#pragma once

#include <stdexcept>
#include <string>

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
