// Temporary folders, files and shell commands for the builder tests.
#pragma once

#include <filesystem>
#include <string>

#include "builder/byte_io.h"

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

struct CommandResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a /bin/sh command line in `folder`, with stdout and stderr captured apart.
CommandResult run_shell(const std::string& command, const fs::path& folder);

// Single quotes for the shell.
std::string quote(const std::string& text);

// The sfxtool program with these arguments (already quoted as needed).
std::string sfxtool(const std::string& arguments);

// A file's bytes, or nothing when it cannot be read.
std::string slurp(const fs::path& path);

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& data);
Bytes text_bytes(const std::string& text);

// The stub this build tree made.
const Bytes& built_stub();

// Fails the calling test when a reference tool is missing; scripts/setup.sh installs them.
bool have_tool(const std::string& name);
