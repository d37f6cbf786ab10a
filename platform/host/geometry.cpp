// Where windows lie on the simulated desktop: frames, client areas, the screen and its metrics.
#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {

RECT frame_of(const WindowRecord& w) {
  return frame_for(w.style, w.is_dialog, w.extended_style);
}

// Gives the width of the frame on each side, not a rectangle on the screen. The first style that
// matches decides: 4 for a sizing frame, 3 for a dialog frame, 1 for a plain border.
RECT frame_for(DWORD s, bool is_dialog, DWORD extended_style) {
  LONG edge = 0;
  if (s & WS_THICKFRAME) {
    edge = 4;
  } else if ((s & WS_DLGFRAME) || (is_dialog && (s & DS_MODALFRAME))) {
    edge = 3;
  } else if (s & WS_BORDER) {
    edge = 1;
  }
  // The sunken edge lies inside any border.
  if (extended_style & WS_EX_CLIENTEDGE) edge += 2;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and both must be set. Such a window without
  // a sizing frame has an edge of 3, or 5 when sunken, and the caption is added at the top alone.
  LONG caption = (s & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
  return RECT{edge, edge + caption, edge, edge};
}

namespace {

// `placed` is relative to the parent's client area, so the origin is found by climbing: this calls
// client_origin() on the parent, which calls back here, until no parent is found. A child at 10,
// 10 in a parent at 100, 50 with a frame of 4 and no caption lies at 114, 64.
POINT window_origin(const WindowRecord& w) {
  POINT at{w.placed.left, w.placed.top};
  if (const WindowRecord* parent = find_window(w.parent)) {
    POINT base = client_origin(*parent);
    at.x += base.x;
    at.y += base.y;
  }
  return at;
}

}  // namespace

POINT client_origin(const WindowRecord& w) {
  POINT at = window_origin(w);
  RECT frame = frame_of(w);
  return POINT{at.x + frame.left, at.y + frame.top};
}

SIZE client_size(const WindowRecord& w) {
  RECT frame = frame_of(w);
  LONG cx = w.placed.right - w.placed.left - frame.left - frame.right;
  LONG cy = w.placed.bottom - w.placed.top - frame.top - frame.bottom;
  // A window smaller than its frame has an empty client area, not a negative one.
  return SIZE{cx > 0 ? cx : 0, cy > 0 ? cy : 0};
}

int mul_div(int number, int numerator, int denominator) {
  // The product of two ints can overflow an int, so it is widened first. Half the denominator then
  // rounds it away from zero: 7 * 3 / 2 gives (21 + 1) / 2 = 11, and -7 * 3 / 2 gives -11.
  long long product = static_cast<long long>(number) * numerator;
  long long half = denominator / 2;
  long long result = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
  return static_cast<int>(result);
}

int screen_width() {
  return state().screen_width;
}

int screen_height() {
  return state().screen_height;
}

int dots_per_inch() {
  return state().dpi;
}

void set_screen(int width, int height) {
  state().screen_width = width;
  state().screen_height = height;
}

void set_dpi(int dots_per_inch) {
  state().dpi = dots_per_inch;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  WindowRecord* w = live_window(window);
  if (!w || !rect) return FALSE;
  POINT at = desktop::window_origin(*w);
  *rect = RECT{at.x, at.y, at.x + (w->placed.right - w->placed.left),
               at.y + (w->placed.bottom - w->placed.top)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  WindowRecord* w = live_window(window);
  if (!w || !rect) return FALSE;
  SIZE size = desktop::client_size(*w);
  *rect = RECT{0, 0, size.cx, size.cy};
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  // Taken before the move, as `placed` holds edges, not a size: with SWP_NOSIZE the right and
  // bottom edges must follow the new corner.
  LONG width = w->placed.right - w->placed.left;
  LONG height = w->placed.bottom - w->placed.top;
  if (!(flags & SWP_NOMOVE)) {
    w->placed.left = x;
    w->placed.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    width = cx;
    height = cy;
  }
  w->placed.right = w->placed.left + width;
  w->placed.bottom = w->placed.top + height;
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (!(flags & SWP_NOACTIVATE) && !(w->style & WS_CHILD)) desktop::set_active(window);
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return desktop::screen_width();
    case SM_CYSCREEN:
      return desktop::screen_height();
    case SM_CYCAPTION:
      return desktop::kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      // The widths 1, 3 and 4 repeat the edges in frame_for(); change them together.
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    default:
      return 0;
  }
}
