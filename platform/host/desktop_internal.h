// What the parts of the simulated desktop tell each other; not for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host/desktop.h"
#include "platform/win32.h"

namespace desktop {

// The program's texts are bytes in the ANSI code page (GetACP); the host's names, and the names
// the desktop keeps (the current folder, the module's path, ...), are UTF-8 (ansi_names.cpp). A
// text that is ASCII is the same in both, and comes back as the view it went in as; else the
// conversion (the *_of_non_ascii half) is made in `room` and the view is of that.
inline bool is_ascii(std::string_view text) {
  // Eight bytes at a time: every path of every call is looked at.
  const char* at = text.data();
  size_t left = text.size();
  uint64_t seen = 0;
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    seen |= word;
  }
  if (left >= 4) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    seen |= word;
    at += 4;
    left -= 4;
  }
  if (left >= 2) {
    uint16_t word;
    std::memcpy(&word, at, 2);
    seen |= word;
    at += 2;
    left -= 2;
  }
  if (left) seen |= static_cast<unsigned char>(*at);
  return (seen & 0x8080808080808080u) == 0;
}
std::string_view utf8_of_non_ascii(std::string_view ansi, std::string& room);
std::string_view ansi_of_non_ascii(std::string_view utf8, std::string& room);
inline std::string_view utf8_of_ansi(std::string_view ansi, std::string& room) {
  return is_ascii(ansi) ? ansi : utf8_of_non_ascii(ansi, room);
}
inline std::string_view ansi_of_utf8(std::string_view utf8, std::string& room) {
  return is_ascii(utf8) ? utf8 : ansi_of_non_ascii(utf8, room);
}
std::string utf8_text(std::string_view ansi);

void reset_boxes();
void reset_files();
void reset_process();
void reset_windows();
void reset_observers();
void reset_registry();
void reset_keyboard();
void reset_launches();
void reset_shell();

// What the observers of observers.cpp are told. program_answers_box is false when no program
// answers for itself, and the script is asked instead.
bool program_answers_box(const Box& box, int& answer);
void file_created(const char* windows_path, const std::string& host_path);
// What the tool's forecast says the program writes to the file it creates; -1 when none.
long long forecast_size(const char* windows_path);
// Tells the tool's handler of held writes that `file` lost at `call`; complains without one.
void lost_write(HFILE file, bool still_open, const char* call);
void message_queue_looked_at();
// The tool's counter of bytes written to created files; null when there is none.
WriteCounter write_counter();

// A message box's window, from when it appears (its loop runs the box's steps there) until it
// has its answer.
HWND open_box_window(HWND owner, const char* caption);
void close_box_window(HWND box);

// How many bytes of a live heap block lie from `memory` to the block's end; 0 when `memory` is
// in no block.
size_t bytes_left_in_block(const void* memory);

}  // namespace desktop
