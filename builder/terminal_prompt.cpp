// Terminal questions: a masked password line and a choice among a box's buttons.
#include "builder/terminal_prompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "builder/progress_line.h"
#include "builder/text_output.h"

namespace {

// A signal while echo is off must not leave the user's terminal without echo.
struct termios saved_mode;

// Needs `saved_mode` filled, so read_masked stores it before installing this handler. Raising the
// signal again under its default action ends the process as that signal would have.
void restore_and_reraise(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool stdin_is_terminal() {
  return isatty(STDIN_FILENO) != 0;
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) != 0;
}

bool stderr_is_terminal() {
  return isatty(STDERR_FILENO) != 0;
}

std::optional<std::string> read_masked(const std::string& prompt) {
  // Fails when standard input is no terminal; nothing has been changed or shown by then.
  if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return std::nullopt;
  struct termios quiet = saved_mode;
  // Without ICANON each byte arrives at once, so the loop below must do its own erasing, Ctrl-U
  // and Ctrl-D. ISIG stays as it was, so Ctrl-C can still raise SIGINT.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  // Installed before echo goes off, so that no moment is left uncovered.
  void (*old_int)(int) = signal(SIGINT, restore_and_reraise);
  void (*old_term)(int) = signal(SIGTERM, restore_and_reraise);
  void (*old_quit)(int) = signal(SIGQUIT, restore_and_reraise);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  // Only now: what is typed from here on is neither echoed nor flushed away.
  put_text(stderr, prompt);

  std::optional<std::string> line = std::string();
  for (;;) {
    unsigned char c;
    // Ctrl-D ends the input only on an empty line; later in a line it is dropped with the other
    // control characters.
    if (read(STDIN_FILENO, &c, 1) != 1 || (c == 4 && line->empty())) {
      line.reset();
      break;
    }
    if (c == '\n' || c == '\r') break;
    if (c == 0x7F || c == '\b') {
      // One character back, however many bytes its UTF-8 form took.
      if (line->empty()) continue;
      // Drops continuation bytes (10xxxxxx): for C3 A9 the loop removes A9 and the pop after it
      // C3, matching the one '*' wiped.
      while (line->size() > 1 && (static_cast<unsigned char>(line->back()) & 0xC0) == 0x80)
        line->pop_back();
      line->pop_back();
      put_text(stderr, "\b \b");
      continue;
    }
    if (c == 0x15) {  // Ctrl-U: start again
      std::string wipe;
      for (size_t shown = 0; shown < line->size(); ++shown)
        if ((static_cast<unsigned char>((*line)[shown]) & 0xC0) != 0x80) wipe += "\b \b";
      line->clear();
      put_text(stderr, wipe);
      continue;
    }
    if (c < 0x20) continue;
    line->push_back(static_cast<char>(c));
    if ((c & 0xC0) != 0x80) put_text(stderr, "*");
  }

  // The mode comes back before the old handlers do, so a signal in between still finds echo
  // restored.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  signal(SIGINT, old_int);
  signal(SIGTERM, old_term);
  signal(SIGQUIT, old_quit);
  put_text(stderr, "\n");
  return line;
}

std::optional<size_t> ask_choice(const std::string& prompt,
                                 const std::vector<std::string>& choices) {
  std::string offer;
  for (const std::string& choice : choices) {
    if (!offer.empty()) offer += ", ";
    offer += "[" + choice.substr(0, 1) + "]" + choice.substr(1);
  }
  for (;;) {
    say(stderr, prompt, offer, "? ");
    std::string line;
    if (!read_line(stdin, line)) {
      put_text(stderr, "\n");
      return std::nullopt;
    }
    progress_line_after_input();
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t\r");
    const std::string answer =
        first == std::string::npos ? "" : lower(line.substr(first, last - first + 1));
    for (size_t i = 0; i < choices.size(); ++i) {
      const std::string name = lower(choices[i]);
      if (!answer.empty() && (answer == name || answer == name.substr(0, 1))) return i;
    }
  }
}
