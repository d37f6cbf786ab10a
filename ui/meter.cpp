// The "Meter" window class: range and position in its window words, set by private messages.
#include "ui/meter.h"

// Keeps two 16-bit numbers in each meter window and redraws whenever one is set. Painting reads
// them back through the get messages, so both sides share only the window's own storage. The class
// has to be registered before a window of it can be created.
static const char meter_class_name[] = "Meter";

enum { RANGE_WORD = 0, POSITION_WORD = 2, METER_WINDOW_BYTES = 4, DLGC_STATIC_CODE = 0x0100 };

static void store_word(HWND window, int offset, WPARAM value) {
  // Only the low 16 bits survive: 65536 would be stored as 0.
  SetWindowWord(window, offset, static_cast<WORD>(value));
  InvalidateRect(window, nullptr, FALSE);
  // Paints at once instead of waiting for the message queue to run empty.
  UpdateWindow(window);
}

LRESULT CALLBACK meter_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // A new meter shows half-filled until its owner sets it.
      SendMessageA(window, METER_SETRANGE, 100, 0);
      SendMessageA(window, METER_SETPOS, 50, 0);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC_CODE;
    case WM_PAINT:
      return paint_meter(window);
    case METER_SETRANGE:
      store_word(window, RANGE_WORD, wparam);
      return 0;
    case METER_GETRANGE:
      return GetWindowWord(window, RANGE_WORD);
    case METER_SETPOS:
      store_word(window, POSITION_WORD, wparam);
      return 0;
    case METER_GETPOS:
      return GetWindowWord(window, POSITION_WORD);
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

void register_meter_class(HINSTANCE instance) {
  WNDCLASSA meter_class;
  // Zeroing leaves the background brush null, so nothing is erased before paint_meter fills the
  // area.
  __builtin_memset(&meter_class, 0, sizeof meter_class);
  meter_class.style = CS_VREDRAW | CS_HREDRAW;
  meter_class.lpfnWndProc = meter_wnd_proc;
  // Two words at byte offsets 0 and 2 need these 4 bytes.
  meter_class.cbWndExtra = METER_WINDOW_BYTES;
  meter_class.hInstance = instance;
  meter_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  meter_class.lpszClassName = meter_class_name;
  RegisterClassA(&meter_class);
}
