// Pixels of other processes' windows, read from the screen: snapshots and box icons.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// 24-bit pixels, rows bottom-up and padded to 4 bytes, as a BMP file holds them.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;
};

// The screen under a rectangle in screen coordinates; throws std::runtime_error when the
// screen cannot be read.
Pixels copy_screen(const RECT& rect);

// Copies the window's rectangle (frame included) from the screen into a BMP file; throws
// std::runtime_error with the reason when it cannot.
Pixels snapshot_window(HWND window, const std::string& path);

// The same for the whole screen: a window together with the boxes in front of it.
Pixels snapshot_screen(const std::string& path);

// Which of the system icons (IDI_HAND, IDI_QUESTION, ...) the screen shows in the rectangle,
// or nullptr for none of them.
LPCSTR system_icon_shown(const RECT& rect);
