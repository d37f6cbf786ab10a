// One line of progress on a terminal's standard error while a long command runs: bytes and files
// done of the total, the rate and the time left, kept up to date by a ticker thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

// Starts the line: `doing` ("building", "extracting", "testing") names the work, and the totals
// are what it will come to (0 when not known). The line shows only when standard error is a
// terminal and the command is not quiet; it is first drawn within a quarter of a second and
// then about four times a second, so that progress shows before any byte is done. `doing` must
// outlive the line. A second begin without an end starts the counts again.
void progress_begin(const char* doing, uint64_t total_bytes, uint64_t total_files);
// Adds to the counts; from any thread, as often as every piece written (a few atomic additions,
// nothing drawn).
void progress_add(uint64_t bytes, uint64_t files);
// Stops the ticker and clears the line, leaving the cursor at the start of the terminal's line.
// Does nothing when no line was begun, so every way out of a command can call it.
void progress_end();

// For the tool's one writer of text (put_text in text_output.cpp), before it writes to `to`:
// while the lock returned is held the line is not drawn, and it is off the screen when `to`
// shows on the terminal; the ticker draws it again at its next tick.
std::unique_lock<std::mutex> progress_line_cleared(std::FILE* to);
// Under that lock, what was just written to `to`: while a terminal's row holds text that is not
// a finished line (a question, a message written in parts), the line waits.
void progress_line_after_text(std::FILE* to, std::string_view text);
// The user ended the row of a question by typing Enter: the terminal's echo put the cursor at
// the start of a row, so the line may be drawn again.
void progress_line_after_input();
// True while the line is on the screen. Lock-free, for a signal handler that writes on the
// terminal: it clears the row first ("\r\033[K") with write(2).
bool progress_line_on_screen();

// The line for these counts, at most `width` columns wide: less important parts are left out
// where it would not fit (the rate first, then the files, the sizes, the time left).
// `seconds_left` < 0 and `bytes_per_second` < 0 leave out parts that have nothing to go by yet.
struct ProgressFigures {
  const char* doing = "";
  uint64_t bytes = 0, total_bytes = 0;
  uint64_t files = 0, total_files = 0;
  double bytes_per_second = -1;
  double seconds_left = -1;
};
std::string progress_text(const ProgressFigures& figures, size_t width);

// For tests, which cannot wait for a tick: with SFX_PROGRESS_EVERY_CHANGE=1 in the environment
// the line is drawn at once at begin and after every progress_add as well.
extern const char* const progress_every_change_variable;
