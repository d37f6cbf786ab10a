// The signal handlers of a run: the first signal is noted for the run to stop at, the second
// ends the process with a line that names the file in progress.
#include "builder/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "builder/progress_line.h"
#include "platform/host/desktop.h"

namespace {

volatile sig_atomic_t signals_seen = 0;
bool stop_armed = false;
// Kept ready in static storage, so that the handler only writes it.
char second_signal_text[4200];
size_t second_signal_length = 0;
// A closed terminal (SIGHUP) and a reader that went away (SIGPIPE) end a run as an interruption
// does: they ended it silently before, leaving a partial file nobody was told of.
const int watched_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof watched_signals / sizeof watched_signals[0]];

void on_signal(int) {
  if (signals_seen++ == 0) return;
  // The text starts on a row of its own, away from the echoed ^C. Over the progress line, that
  // row is the line's, and it is wiped instead: no lock can be taken here, and the process
  // ends at once, before the ticker's next tick.
  const char* text = second_signal_text;
  size_t length = second_signal_length;
  if (progress_line_on_screen() && length > 0) {
    ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
    (void)ignored;
    text++;
    length--;
  }
  ssize_t ignored = write(STDERR_FILENO, text, length);
  (void)ignored;
  _exit(1);
}

}  // namespace

InterruptionWatch::InterruptionWatch() {
  signals_seen = 0;
  stop_armed = false;
  note_file_in_progress("");
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a question waiting on the terminal gives up, as at the end of input.
  action.sa_flags = 0;
  for (size_t i = 0; i < sizeof watched_signals / sizeof watched_signals[0]; i++)
    sigaction(watched_signals[i], &action, &previous[i]);
}

InterruptionWatch::~InterruptionWatch() {
  for (size_t i = 0; i < sizeof watched_signals / sizeof watched_signals[0]; i++)
    sigaction(watched_signals[i], &previous[i], nullptr);
}

bool interrupted() {
  return signals_seen != 0;
}

void stop_run_if_interrupted() {
  if (!interrupted() || stop_armed) return;
  stop_armed = true;
  desktop::fail_call(desktop::Call::write, 1);
}

void note_file_in_progress(const std::string& path) {
  std::string text = path.empty() ? "\nsfxtool: interrupted\n"
                                  : "\nsfxtool: interrupted; " + path + " was left partial\n";
  if (text.size() > sizeof second_signal_text) text.resize(sizeof second_signal_text);
  // The handler may run between these two stores; it then writes the old length of new text,
  // which is a line cut short at worst.
  std::memcpy(second_signal_text, text.data(), text.size());
  second_signal_length = text.size();
}
