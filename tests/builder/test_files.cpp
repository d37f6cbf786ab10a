// Temporary folders, file access and shell commands for the builder tests.
#include "tests/builder/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/wait.h>

// Gives each test a randomly named folder of its own, runs shell commands there and hands back
// their exit code and output. A command's output goes through files in a second temporary folder,
// so the test's folder holds nothing but what the command made.
TempDir::TempDir() {
  std::random_device seed;
  for (;;) {
    path_ = fs::temp_directory_path() / ("sfxtool-test-" + std::to_string(seed()));
    if (fs::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string quote(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and reopens: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string sfxtool(const std::string& arguments) {
  return quote(SFXTOOL_PATH) + " " + arguments;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {}  // namespace

CommandResult run_shell(const std::string& command, const fs::path& folder) {
  TempDir capture;
  const fs::path out = capture.path() / "out";
  const fs::path err = capture.path() / "err";
  // The newline before the brace ends the command even if it lacks a semicolon. With standard
  // input from /dev/null, a question meets end of file instead of hanging the test.
  const std::string line = "cd " + quote(folder.string()) + " && { " + command + "\n} >" +
                           quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
  const int status = std::system(line.c_str());
  CommandResult result;
  // A shell ended by a signal has no exit code and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

const Bytes& built_stub() {
  // Read on the first call and shared by later ones.
  static const Bytes stub = read_bytes(BUILDER_TEST_STUB);
  return stub;
}

bool have_tool(const std::string& name) {
  const std::string probe = "command -v " + name + " >/dev/null 2>&1";
  const bool found = std::system(probe.c_str()) == 0;
  if (!found) ADD_FAILURE() << name << " is not installed; scripts/setup.sh installs it";
  return found;
}
