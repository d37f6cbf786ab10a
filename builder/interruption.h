// SIGINT, SIGTERM, SIGHUP and SIGPIPE during a run of the stub's code: the run is stopped through
// the stub's own failure path at its next write, so that the file being written is closed and kept,
// and the tool can say which one was left partial.
#pragma once

#include <string>

// Installs the handlers for the life of the object; a second signal ends the process at once.
class InterruptionWatch {
 public:
  InterruptionWatch();
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;
};

// True once one of those signals has come.
bool interrupted();
// Called from the stub's message pump: after a signal, makes the next write fail, which ends
// the run as a failed write does.
void stop_run_if_interrupted();
// The file being written, named in the message of a second signal; empty for none.
void note_file_in_progress(const std::string& path);
