// The progress meter: a window class that draws a bar with the current file's name over it.
#pragma once

#include "platform/win32.h"

enum {
  METER_SETRANGE = 0x0400,
  METER_GETRANGE = 0x0401,
  METER_SETPOS = 0x0402,
  METER_GETPOS = 0x0403
};

void register_meter_class(HINSTANCE instance);
LRESULT CALLBACK meter_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The bar, filled to position / range, with "Unzipping <name>" centred over the whole width.
LRESULT paint_meter(HWND window);
// With `create`: makes the meter's 6-point font, selects it and returns the font it replaced
// (none when the font could not be made). Without: selects `restore` back and deletes the font
// that this takes out.
HGDIOBJ select_meter_font(HDC dc, HGDIOBJ restore, BOOL create);
