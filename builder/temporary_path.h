// Files and folders the tool makes for its own use during a run, removed on every way out.
#pragma once

#include <signal.h>

#include <string>

// A new, empty file or folder in `folder`, named as write_file_in_place names its temporaries
// for a file named `target_name` (so that is_temporary_name_for knows it for what it is). It is
// removed, with everything in it, when the object goes, and by SIGINT, SIGTERM, SIGHUP and SIGPIPE
// before they end the process as they would have. Throws a ToolError naming `shown` when it cannot
// be made.
class TemporaryPath {
 public:
  enum Kind { file, folder };
  TemporaryPath(const std::string& folder, const std::string& target_name, Kind kind,
                const std::string& shown);
  ~TemporaryPath();
  TemporaryPath(TemporaryPath&& other) noexcept;
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  TemporaryPath& operator=(TemporaryPath&&) = delete;

  const std::string& path() const { return path_; }
  // Stops looking after it: it has been renamed into place, or is to stay.
  void keep();

 private:
  std::string path_;
  int slot_ = -1;  // in the table the signal handler removes; -1 once kept
};

// The same beside `target`, in its folder and named for it; a target whose name ends in a
// separator is the folder it names.
TemporaryPath temporary_beside(const std::string& target, TemporaryPath::Kind kind);

// Those signals held back while it lives and taken once it goes, so that the steps that
// put a finished output in place are done whole before a handler removes what is left.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};
