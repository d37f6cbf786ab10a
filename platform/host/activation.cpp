// Focus, activation and the foreground on the simulated desktop, owned pop-ups in front of their
// owner, and the mouse cursor.
#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {

void set_focus(HWND window) {
  state().focus = live_window(window) ? window : nullptr;
}

void set_active(HWND window) {
  state().active = live_window(window) ? window : nullptr;
}

void set_mouse(POINT screen_point) {
  state().mouse = screen_point;
}

HWND focus() {
  return state().focus;
}

HWND active_window() {
  return state().active;
}

HWND foreground_window() {
  return state().foreground;
}

HCURSOR current_cursor() {
  return state().cursor;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

BOOL WINAPI SetForegroundWindow(HWND window) {
  if (!live_window(window)) return FALSE;
  desktop::state().foreground = window;
  desktop::set_active(window);
  return TRUE;
}

HWND WINAPI SetActiveWindow(HWND window) {
  WindowRecord* w = live_window(window);
  HWND previous = desktop::state().active;
  if (!w || (w->style & WS_CHILD)) return nullptr;
  desktop::set_active(window);
  return previous;
}

HWND WINAPI GetLastActivePopup(HWND window) {
  if (!live_window(window)) return nullptr;
  // The newest visible top-level window owned, directly or through others, by this one.
  auto& all = desktop::state().windows;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const WindowRecord& w = **it;
    if (w.destroyed || (w.style & WS_CHILD) || !w.visible() || w.handle == window) continue;
    for (const WindowRecord* owner = live_window(w.owner); owner;
         owner = live_window(owner->owner)) {
      if (owner->handle == window) return w.handle;
    }
  }
  return window;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Only the system's cursors exist here; the program has none of its own.
  if (instance || id > 0xFFFF) return nullptr;
  bool known = (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
  return known ? reinterpret_cast<HCURSOR>(desktop::kSystemCursorBase + id) : nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = desktop::state().cursor;
  desktop::state().cursor = cursor;
  return previous;
}
