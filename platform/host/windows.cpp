// Windows on the simulated desktop: classes, the window records, the queue, timers on a virtual
// clock, visibility, geometry, focus and cursors.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

struct TimerRecord {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  DWORD due;
  bool ticking;
  TIMERPROC procedure;
};

struct Desktop {
  std::vector<std::unique_ptr<WindowRecord>> windows;  // in order of creation
  std::vector<WindowClass> classes;                    // registered by the program
  std::deque<MSG> queue;
  std::vector<TimerRecord> timers;
  DWORD clock = 0;
  UINT_PTR next_timer_id = 0x7FF0;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND foreground = nullptr;
  HCURSOR cursor = nullptr;
  POINT mouse{0, 0};
  int screen_width = 1024;
  int screen_height = 768;
  int dpi = 96;
  int send_depth = 0;
};

Desktop& state() {
  static Desktop desktop;
  return desktop;
}

// Handles count on across resets, so that a handle kept from an earlier test finds nothing.
uintptr_t next_handle = 0x20000;

const uintptr_t system_cursor_base = 0x70000;

// Class names match without regard to case, as on Windows.
bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && !b[i];
}

const WindowClass* predefined_class(const std::string& name) {
  static const WindowClass predefined[] = {
      {"Button", 0, button_procedure, 0, nullptr, nullptr},
      {"Edit", 0, edit_procedure, 0, nullptr, nullptr},
      {"Static", 0, static_procedure, 0, nullptr, nullptr},
      {"#32770", 0, dialog_window_procedure, 0, nullptr, nullptr},
  };
  for (const WindowClass& c : predefined) {
    if (same_name(c.name, name.c_str())) return &c;
  }
  return nullptr;
}

bool in_range(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool filter_takes(HWND filter, HWND window) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return window == nullptr;
  return window == filter || is_descendant(window, filter);
}

bool truly_visible(const WindowRecord& w) {
  for (const WindowRecord* at = &w; at; at = find_window(at->parent)) {
    if (!at->visible()) return false;
  }
  return true;
}

void paint_now(HWND window, bool posted) {
  deliver(window, WM_PAINT, 0, 0, posted);
  WindowRecord* w = live_window(window);
  if (w && w->needs_paint) {
    complain("the WM_PAINT handler of " + w->class_name + " window " + std::to_string(w->id) +
             " left it unpainted (no BeginPaint and EndPaint)");
    validate(*w);
  }
}

void update_tree(HWND window) {
  WindowRecord* w = live_window(window);
  if (!w) return;
  if (w->needs_paint && truly_visible(*w)) paint_now(window, false);
  for (WindowRecord* child : live_children(window)) update_tree(child->handle);
}

void mark_tree_invalid(WindowRecord& w) {
  mark_invalid(w, true);
  for (WindowRecord* child : live_children(w.handle)) mark_tree_invalid(*child);
}

void finish_destruction(WindowRecord& w) {
  Desktop& d = state();
  w.destroyed = true;
  for (size_t i = 0; i < d.timers.size();) {
    if (d.timers[i].window == w.handle) {
      d.timers.erase(d.timers.begin() + static_cast<long>(i));
    } else {
      i++;
    }
  }
  for (auto it = d.queue.begin(); it != d.queue.end();) {
    it = it->hwnd == w.handle ? d.queue.erase(it) : it + 1;
  }
  if (d.focus == w.handle) d.focus = nullptr;
  if (d.foreground == w.handle) d.foreground = nullptr;
  if (d.active == w.handle) d.active = live_window(w.owner) ? w.owner : nullptr;
}

void destroy_tree(HWND window) {
  deliver(window, WM_DESTROY, 0, 0, false);
  for (WindowRecord* child : live_children(window)) destroy_tree(child->handle);
  deliver(window, WM_NCDESTROY, 0, 0, false);
  if (WindowRecord* w = live_window(window)) finish_destruction(*w);
}

void copy_text(const std::string& text, LPSTR buffer, int size, LRESULT& copied) {
  copied = 0;
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  copied = static_cast<LRESULT>(n);
}

}  // namespace

// ---- Records ----

WindowRecord* find_window(HWND handle) {
  if (!handle) return nullptr;
  for (auto& w : state().windows) {
    if (w->handle == handle) return w.get();
  }
  return nullptr;
}

WindowRecord* live_window(HWND handle) {
  WindowRecord* w = find_window(handle);
  return w && !w->destroyed ? w : nullptr;
}

std::vector<WindowRecord*> live_children(HWND parent) {
  std::vector<WindowRecord*> children;
  for (auto& w : state().windows) {
    if (!w->destroyed && w->parent == parent && parent) children.push_back(w.get());
  }
  return children;
}

bool is_descendant(HWND window, HWND ancestor) {
  const WindowRecord* w = find_window(window);
  while (w && w->parent) {
    if (w->parent == ancestor) return true;
    w = find_window(w->parent);
  }
  return false;
}

HWND top_level_of(HWND window) {
  const WindowRecord* w = find_window(window);
  while (w && w->parent) w = find_window(w->parent);
  return w ? w->handle : nullptr;
}

const WindowClass* find_class(const std::string& name) {
  for (const WindowClass& c : state().classes) {
    if (same_name(c.name, name.c_str())) return &c;
  }
  return predefined_class(name);
}

HWND make_window(const std::string& class_name, const std::string& text, DWORD style, HWND relative,
                 int id, RECT placed, LPVOID create_parameters, HINSTANCE instance) {
  const WindowClass* window_class = find_class(class_name);
  if (!window_class) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& w = *record;
  w.handle = reinterpret_cast<HWND>(next_handle += 4);
  w.class_name = window_class->name;
  if (style & WS_CHILD) {
    w.parent = relative;
  } else {
    w.owner = relative;
  }
  w.id = id;
  w.style = style;
  w.placed = placed;
  w.procedure = window_class->procedure;
  w.cursor = window_class->cursor;
  w.background = window_class->background;
  w.extra.assign(static_cast<size_t>(window_class->window_bytes), 0);
  w.needs_paint = true;
  w.erase_pending = true;
  std::string own_class_name = w.class_name;
  HWND handle = w.handle;
  state().windows.push_back(std::move(record));

  CREATESTRUCTA create{create_parameters,
                       instance,
                       reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                       relative,
                       static_cast<int>(placed.bottom - placed.top),
                       static_cast<int>(placed.right - placed.left),
                       static_cast<int>(placed.top),
                       static_cast<int>(placed.left),
                       static_cast<LONG>(style),
                       text.c_str(),
                       own_class_name.c_str(),
                       0};
  LPARAM create_lparam = reinterpret_cast<LPARAM>(&create);
  if (!deliver(handle, WM_NCCREATE, 0, create_lparam, false)) {
    if (WindowRecord* made = live_window(handle)) finish_destruction(*made);
    return nullptr;
  }
  if (deliver(handle, WM_CREATE, 0, create_lparam, false) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return handle;
}

// ---- Messages ----

LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted) {
  WindowRecord* w = live_window(window);
  if (!w) return 0;
  Desktop& d = state();
  // A procedure that keeps sending itself messages would otherwise end in a stack overflow.
  if (d.send_depth > 200) {
    complain("messages sent inside messages more than 200 deep; message " +
             std::to_string(message) + " to " + w->class_name + " window dropped");
    return 0;
  }
  w->messages.push_back(Message{message, wparam, lparam, posted});
  WNDPROC procedure = w->procedure;
  d.send_depth++;
  LRESULT result = procedure ? procedure(window, message, wparam, lparam) : 0;
  d.send_depth--;
  return result;
}

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Desktop& d = state();
  d.queue.push_back(MSG{window, message, wparam, lparam, d.clock, d.mouse});
}

bool next_message(MSG& message, HWND filter, UINT first, UINT last, bool remove, bool queued) {
  Desktop& d = state();
  if (queued) {
    for (auto it = d.queue.begin(); it != d.queue.end(); ++it) {
      if (filter_takes(filter, it->hwnd) && in_range(it->message, first, last)) {
        message = *it;
        if (remove) d.queue.erase(it);
        return true;
      }
    }
  }
  if (in_range(WM_PAINT, first, last)) {
    for (auto& w : d.windows) {
      if (!w->destroyed && w->needs_paint && truly_visible(*w) && filter_takes(filter, w->handle)) {
        message = MSG{w->handle, WM_PAINT, 0, 0, d.clock, d.mouse};
        return true;
      }
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    for (TimerRecord& t : d.timers) {
      if (t.ticking && filter_takes(filter, t.window)) {
        message =
            MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), d.clock, d.mouse};
        if (remove) t.ticking = false;
        return true;
      }
    }
  }
  return false;
}

LRESULT dispatch(const MSG& message) {
  return DispatchMessageA(&message);
}

void mark_invalid(WindowRecord& w, bool erase) {
  w.needs_paint = true;
  if (erase) w.erase_pending = true;
}

void validate(WindowRecord& w) {
  w.needs_paint = false;
  w.erase_pending = false;
}

void set_focus(HWND window) {
  state().focus = live_window(window) ? window : nullptr;
}

void set_active(HWND window) {
  state().active = live_window(window) ? window : nullptr;
}

// ---- Geometry ----

RECT frame_of(const WindowRecord& w) {
  return frame_for(w.style, w.is_dialog);
}

RECT frame_for(DWORD s, bool is_dialog) {
  LONG edge = 0;
  if (s & WS_THICKFRAME) {
    edge = 4;
  } else if ((s & WS_DLGFRAME) || (is_dialog && (s & DS_MODALFRAME))) {
    edge = 3;
  } else if (s & WS_BORDER) {
    edge = 1;
  }
  LONG caption = (s & WS_CAPTION) == WS_CAPTION ? 18 : 0;
  return RECT{edge, edge + caption, edge, edge};
}

namespace {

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
  return SIZE{cx > 0 ? cx : 0, cy > 0 ? cy : 0};
}

int mul_div(int number, int numerator, int denominator) {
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

DWORD now() {
  return state().clock;
}

void set_mouse(POINT screen_point) {
  state().mouse = screen_point;
}

// ---- Reset ----

void reset_windows() {
  reset_script();
  reset_dialogs();
  reset_painting();
  Desktop& d = state();
  d.windows.clear();
  d.classes.clear();
  d.queue.clear();
  d.timers.clear();
  d.clock = 0;
  d.focus = d.active = d.foreground = nullptr;
  d.cursor = reinterpret_cast<HCURSOR>(system_cursor_base + 32512);
  d.mouse = POINT{0, 0};
  d.screen_width = 1024;
  d.screen_height = 768;
  d.dpi = 96;
  d.send_depth = 0;
}

// ---- The test interface ----

std::vector<Message> Window::received(UINT message) const {
  std::vector<Message> found;
  for (const Message& m : messages) {
    if (m.message == message) found.push_back(m);
  }
  return found;
}

void set_screen(int width, int height) {
  state().screen_width = width;
  state().screen_height = height;
}

void set_dpi(int dots_per_inch) {
  state().dpi = dots_per_inch;
}

const Window& window(HWND handle) {
  if (const WindowRecord* w = find_window(handle)) return *w;
  complain("no window has the handle " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
  static Window none;
  none = Window{};
  return none;
}

std::vector<HWND> dialogs() {
  std::vector<HWND> found;
  for (auto& w : state().windows) {
    if (w->is_dialog && !w->message_box) found.push_back(w->handle);
  }
  return found;
}

HWND dialog(const std::string& title_part) {
  auto& all = state().windows;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const WindowRecord& w = **it;
    if (w.is_dialog && !w.message_box && w.text.find(title_part) != std::string::npos) {
      return w.handle;
    }
  }
  complain("no dialog has a title containing \"" + title_part + "\"");
  return nullptr;
}

HWND control(HWND dialog, int id) {
  auto& all = state().windows;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const WindowRecord& w = **it;
    if (dialog && w.parent == dialog && static_cast<WORD>(w.id) == static_cast<WORD>(id)) {
      return w.handle;
    }
  }
  complain("the dialog has no control " + std::to_string(id));
  return nullptr;
}

HWND open_window(const std::string& class_name, const std::string& text, DWORD style, HWND parent,
                 int id, RECT placed) {
  if (!find_class(class_name)) {
    complain("open_window: no window class \"" + class_name + "\"");
    return nullptr;
  }
  HWND window = make_window(class_name, text, style, parent, id, placed);
  if (window && !(style & WS_CHILD) && (style & WS_VISIBLE)) set_active(window);
  return window;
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

const std::deque<MSG>& queue() {
  return state().queue;
}

DWORD clock() {
  return state().clock;
}

void advance_clock(DWORD milliseconds) {
  Desktop& d = state();
  d.clock += milliseconds;
  for (TimerRecord& t : d.timers) {
    if (t.due > d.clock) continue;
    t.ticking = true;
    while (t.due <= d.clock) t.due += t.elapse;
  }
}

std::vector<Timer> timers() {
  std::vector<Timer> all;
  for (const TimerRecord& t : state().timers) {
    all.push_back(Timer{t.window, t.id, t.elapse, t.due, t.ticking});
  }
  return all;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

// ---- Win32: messages ----

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return desktop::deliver(window, message, wparam, lparam, false);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !live_window(window)) return FALSE;
  desktop::post(window, message, wparam, lparam);
  return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  if (!message) return FALSE;
  desktop::message_queue_looked_at();
  for (;;) {
    if (desktop::next_message(*message, window, first, last, (remove & PM_REMOVE) != 0)) {
      return TRUE;
    }
    if (!desktop::take_step(desktop::Moment::pumping)) return FALSE;
  }
}

BOOL WINAPI TranslateMessage(const MSG* message) {
  // Key input arrives with its WM_CHAR already posted, so there is nothing to add.
  return message && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_TIMER && message->lParam) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                 desktop::now());
    return 0;
  }
  if (!live_window(message->hwnd)) return 0;
  if (message->message == WM_PAINT) {
    desktop::paint_now(message->hwnd, true);
    return 0;
  }
  return desktop::deliver(message->hwnd, message->message, message->wParam, message->lParam, true);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* w = live_window(window);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      if (create && create->lpszName) w->text = create->lpszName;
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      return TRUE;
    case WM_GETTEXT: {
      LRESULT copied;
      desktop::copy_text(w->text, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam),
                         copied);
      return copied;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_PAINT:
      desktop::validate(*w);
      return 0;
    case WM_ERASEBKGND:
      return w->background != nullptr;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wparam == HTCLOSE) SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, lparam);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && w->cursor) {
        SetCursor(w->cursor);
        return TRUE;
      }
      return FALSE;
    default:
      return 0;
  }
}

// ---- Win32: window state ----

HWND WINAPI GetParent(HWND window) {
  WindowRecord* w = live_window(window);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  // A pop-up's parent is its owner; an overlapped window has none.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

BOOL WINAPI IsWindow(HWND window) {
  return live_window(window) != nullptr;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  if (!live_window(window)) return FALSE;
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!live_window(window) || !buffer || size <= 0) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  bool was_visible = w->visible();
  bool show = command != SW_HIDE;
  if (show != was_visible) {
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
      if (focus == window || desktop::is_descendant(focus, window)) desktop::set_focus(nullptr);
    }
  }
  bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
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

BOOL WINAPI DestroyWindow(HWND window) {
  WindowRecord* w = live_window(window);
  if (!w) return FALSE;
  // Owned windows go first, as they cannot outlive their owner. Their procedures may make
  // windows of their own, so the list is taken before any of them runs.
  std::vector<HWND> owned;
  for (auto& other : desktop::state().windows) {
    if (!other->destroyed && other->owner == window && !(other->style & WS_CHILD)) {
      owned.push_back(other->handle);
    }
  }
  for (HWND other : owned) DestroyWindow(other);
  if (!(w = live_window(window))) return TRUE;
  if (w->visible()) {
    if (WindowRecord* parent = live_window(w->parent)) desktop::mark_invalid(*parent, true);
  }
  desktop::destroy_tree(window);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL erase) {
  if (!window) {
    // As on Windows: every window.
    for (auto& w : desktop::state().windows) {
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

// ---- Win32: timers ----

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  desktop::Desktop& d = desktop::state();
  if (window && !live_window(window)) return 0;
  if (desktop::call_fails(desktop::Call::timer)) return 0;
  // Windows does not run timers faster than every 10 ms.
  if (elapse < 10) elapse = 10;
  if (!window) id = d.next_timer_id++;
  for (desktop::TimerRecord& t : d.timers) {
    if (t.window == window && t.id == id) {
      t = desktop::TimerRecord{window, id, elapse, d.clock + elapse, false, procedure};
      return window ? (id ? id : 1) : id;
    }
  }
  d.timers.push_back(desktop::TimerRecord{window, id, elapse, d.clock + elapse, false, procedure});
  return window ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  auto& timers = desktop::state().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == id) {
      timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Win32: geometry ----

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
      return 18;
    case SM_CXBORDER:
    case SM_CYBORDER:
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

// ---- Win32: activation ----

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

// ---- Win32: classes and window words ----

ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpfnWndProc) return 0;
  // Registering by atom is not offered.
  if (reinterpret_cast<uintptr_t>(window_class->lpszClassName) <= 0xFFFF) return 0;
  auto& classes = desktop::state().classes;
  for (const desktop::WindowClass& c : classes) {
    if (desktop::same_name(c.name, window_class->lpszClassName)) return 0;
  }
  classes.push_back(desktop::WindowClass{window_class->lpszClassName, window_class->style,
                                         window_class->lpfnWndProc, window_class->cbWndExtra,
                                         window_class->hCursor, window_class->hbrBackground});
  return static_cast<ATOM>(0xC000 + classes.size());
}

namespace {

BYTE* window_word(HWND window, int offset, const char* call) {
  WindowRecord* w = live_window(window);
  if (!w) return nullptr;
  if (offset < 0 || static_cast<size_t>(offset) + 2 > w->extra.size()) {
    desktop::complain(std::string(call) + " at offset " + std::to_string(offset) + " of a " +
                      w->class_name + " window, whose class has " +
                      std::to_string(w->extra.size()) + " window bytes");
    return nullptr;
  }
  return w->extra.data() + offset;
}

}  // namespace

WORD WINAPI GetWindowWord(HWND window, int offset) {
  BYTE* at = window_word(window, offset, "GetWindowWord");
  return at ? static_cast<WORD>(at[0] | at[1] << 8) : 0;
}

WORD WINAPI SetWindowWord(HWND window, int offset, WORD value) {
  BYTE* at = window_word(window, offset, "SetWindowWord");
  if (!at) return 0;
  WORD previous = static_cast<WORD>(at[0] | at[1] << 8);
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
  return previous;
}

// ---- Win32: cursors ----

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Only the system's cursors exist here; the program has none of its own.
  if (instance || id > 0xFFFF) return nullptr;
  bool known = (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651);
  return known ? reinterpret_cast<HCURSOR>(desktop::system_cursor_base + id) : nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = desktop::state().cursor;
  desktop::state().cursor = cursor;
  return previous;
}
