// What the parts of the simulated desktop tell each other; not for tests.
#pragma once

#include <string>

#include "platform/host/desktop.h"
#include "platform/win32.h"

namespace desktop {

// The small letter of a byte under code page 1252, whose fold is the widest any code page makes:
// the ASCII capitals and the accented ones.
constexpr unsigned char lower_letter_1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

// The small letter of a code-page byte as Windows folds names and compares them case-blind: on
// code page 1252 the accented capitals too, elsewhere ASCII only (a double-byte code page's
// bytes are no letters).
unsigned char lower_letter(unsigned char c);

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

// A message box's window, from when it appears (its loop runs the box's steps there) until it
// has its answer.
HWND open_box_window(HWND owner, const char* caption);
void close_box_window(HWND box);

// How many bytes of a live heap block lie from `memory` to the block's end; 0 when `memory` is
// in no block.
size_t bytes_left_in_block(const void* memory);

}  // namespace desktop
