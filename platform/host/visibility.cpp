// Showing, enabling and invalidating windows on the simulated desktop, and painting what is
// invalid when a window is updated.
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {

// Climbs the parent chain, so one hidden ancestor hides the window even when its own style says
// visible. Owners are not followed: an owned pop-up has no parent here and is judged by its own
// style alone.
bool truly_visible(const WindowRecord& w) {
  for (const WindowRecord* at = &w; at; at = find_window(at->parent)) {
    if (!at->visible()) return false;
  }
  return true;
}

void paint_now(HWND window, bool posted) {
  // The handler may destroy the window, so the record is looked up again afterwards.
  deliver(window, WM_PAINT, 0, 0, posted);
  WindowRecord* w = live_window(window);
  if (w && w->needs_paint) {
    complain("the WM_PAINT handler of " + w->class_name + " window " + std::to_string(w->id) +
             " left it unpainted (no BeginPaint and EndPaint)");
    // Clearing the mark after the complaint keeps the next update from painting, and complaining
    // about, the same window again.
    validate(*w);
  }
}

void update_tree(HWND window) {
  WindowRecord* w = live_window(window);
  if (!w) return;
  // A hidden window keeps its mark and is painted by an update after it is shown.
  if (w->needs_paint && truly_visible(*w)) paint_now(window, false);
  // Painting may destroy a sibling in this list. Its record stays in place, marked destroyed, so
  // the handle can still be read and the nested call returns at once.
  for (WindowRecord* child : live_children(window)) update_tree(child->handle);
}

void mark_invalid(WindowRecord& w, bool erase) {
  w.needs_paint = true;
  // A request without erasing does not cancel an earlier one that asked for it.
  if (erase) w.erase_pending = true;
}

void validate(WindowRecord& w) {
  w.needs_paint = false;
  w.erase_pending = false;
}

namespace {

void mark_tree_invalid(WindowRecord& w) {
  mark_invalid(w, true);
  for (WindowRecord* child : live_children(w.handle)) mark_tree_invalid(*child);
}

}  // namespace

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

BOOL WINAPI ShowWindow(HWND window, int command) {
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  bool was_visible = w->visible();
  bool show = command != SW_HIDE;
  if (show != was_visible) {
    // The message goes out before the style changes, so the handler still sees the old state. It
    // may also destroy the window, hence the new lookup.
    desktop::deliver(window, WM_SHOWWINDOW, show, 0, false);
    if (!(w = live_window(window))) return was_visible;
    if (show) {
      w->style |= WS_VISIBLE;
      desktop::mark_tree_invalid(*w);
    } else {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      // What the window covered has to be drawn again.
      if (WindowRecord* parent = live_window(w->parent)) desktop::mark_invalid(*parent, true);
      HWND focus = desktop::focus();
      // Focus must not stay inside a hidden window, whether on the window itself or on a control
      // below it.
      if (focus == window || desktop::is_descendant(focus, window)) desktop::set_focus(nullptr);
    }
  }
  bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
  // This runs even when the window was already visible, so showing it again still activates it.
  if (show && activates && !(w->style & WS_CHILD)) desktop::set_active(window);
  return was_visible;
}

BOOL WINAPI IsWindowVisible(HWND window) {
  WindowRecord* w = live_window(window);
  return w && desktop::truly_visible(*w);
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  bool was_disabled = !w->enabled();
  // Nothing changes and no WM_ENABLE is sent when the state already fits: enabling an enabled
  // window compares false with false.
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    HWND focus = desktop::focus();
    if (focus == window || desktop::is_descendant(focus, window)) desktop::set_focus(nullptr);
  }
  desktop::deliver(window, WM_ENABLE, enable != 0, 0, false);
  return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) {
  WindowRecord* w = live_window(window);
  return w && w->enabled();
}

// The rectangle is ignored: the whole window becomes invalid.
BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL erase) {
  if (!window) {
    // As on Windows: every window.
    for (auto& w : desktop::state().windows) {
      // The counters below stay as they are on this path; only calls that name a window are
      // counted.
      if (!w->destroyed) desktop::mark_invalid(*w, erase != 0);
    }
    return TRUE;
  }
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  w->invalidations++;
  if (erase) w->erasing_invalidations++;
  desktop::mark_invalid(*w, erase != 0);
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND window) {
  if (!live_window(window)) return FALSE;
  desktop::update_tree(window);
  return TRUE;
}
