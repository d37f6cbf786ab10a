// Windows on the simulated desktop: the records, classes and window words, making and destroying
// windows, their texts, and what the default window procedure does.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// Handles count on across resets, so that a handle kept from an earlier test finds nothing.
uintptr_t next_handle = 0x20000;

// Class names match without regard to case, as on Windows.
bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both names must end together: "Edit" against "Edit1" stops at i = 4 with '1' left in b, so
  // they differ.
  return i == a.size() && !b[i];
}

const WindowClass* predefined_class(const std::string& name) {
  // The table is static so that the returned pointer stays good after the call.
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

// The record is marked, not removed, so find_window still reaches it and a test can inspect a
// window that is gone. Timers, queued messages and the focus, foreground and active handles that
// refer to it are cleared here, as nothing else on this path does so.
void finish_destruction(WindowRecord& w) {
  Desktop& d = state();
  w.destroyed = true;
  for (size_t i = 0; i < d.timers.size();) {
    if (d.timers[i].window == w.handle) {
      // The next timer slides into slot i, so i moves on only when nothing is erased.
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
  // Activation passes to the owner if that is still alive, otherwise to no window.
  if (d.active == w.handle) d.active = live_window(w.owner) ? w.owner : nullptr;
}

// WM_DESTROY reaches a parent before its children and WM_NCDESTROY after them. The window counts
// as live through both messages, so DefWindowProcA still works on it, and it is marked only at the
// end. The last lookup covers a handler that has already destroyed it.
void destroy_tree(HWND window) {
  deliver(window, WM_DESTROY, 0, 0, false);
  for (WindowRecord* child : live_children(window)) destroy_tree(child->handle);
  deliver(window, WM_NCDESTROY, 0, 0, false);
  if (WindowRecord* w = live_window(window)) finish_destruction(*w);
}

void copy_text(const std::string& text, LPSTR buffer, int size, LRESULT& copied) {
  copied = 0;
  if (!buffer || size <= 0) return;
  // One byte is kept for the terminating zero: "Hello" with size 4 copies min(5, 3) = 3 bytes,
  // giving "Hel" and a count of 3.
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  copied = static_cast<LRESULT>(n);
}

}  // namespace

Desktop& state() {
  static Desktop desktop;
  return desktop;
}

// ---- Records ----

WindowRecord* find_window(HWND handle) {
  if (!handle) return nullptr;
  for (auto& w : state().windows) {
    if (w->handle == handle) return w.get();
  }
  return nullptr;
}

// Calls that act on a window use this lookup, so a destroyed window's handle behaves like an
// unknown one, while find_window still returns its record.
WindowRecord* live_window(HWND handle) {
  WindowRecord* w = find_window(handle);
  return w && !w->destroyed ? w : nullptr;
}

std::vector<WindowRecord*> live_children(HWND parent) {
  std::vector<WindowRecord*> children;
  for (auto& w : state().windows) {
    // Without the test of parent, a null handle would match every top-level window, since their
    // parent is null too. The list is a copy in creation order, so window procedures may make
    // windows while a caller walks it.
    if (!w->destroyed && w->parent == parent && parent) children.push_back(w.get());
  }
  return children;
}

// A window is not its own descendant, so callers that mean "this window or anything in it" compare
// the handles as well.
bool is_descendant(HWND window, HWND ancestor) {
  const WindowRecord* w = find_window(window);
  while (w && w->parent) {
    if (w->parent == ancestor) return true;
    w = find_window(w->parent);
  }
  return false;
}

// Only parents are followed: for a control in an owned dialog the answer is the dialog, not its
// owner.
HWND top_level_of(HWND window) {
  const WindowRecord* w = find_window(window);
  while (w && w->parent) w = find_window(w->parent);
  return w ? w->handle : nullptr;
}

const WindowClass* find_class(const std::string& name) {
  // Registered classes come first, so a program's own "Button" takes the place of the predefined
  // one.
  for (const WindowClass& c : state().classes) {
    if (same_name(c.name, name.c_str())) return &c;
  }
  return predefined_class(name);
}

// Copies the class's settings into a new record, lists it, then sends WM_NCCREATE and WM_CREATE.
// Returns null for an unknown class or when either message refuses. From the first message on it
// works with the handle alone, as a procedure may destroy the window.
HWND make_window(const std::string& class_name, const std::string& text, DWORD style, HWND relative,
                 int id, RECT placed, LPVOID create_parameters, HINSTANCE instance,
                 DWORD extended_style) {
  const WindowClass* window_class = find_class(class_name);
  if (!window_class) return nullptr;
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& w = *record;
  w.handle = reinterpret_cast<HWND>(next_handle += 4);
  w.class_name = window_class->name;
  // The same argument becomes parent or owner, never both. A parent governs visibility and the
  // order of destruction in destroy_tree; an owner takes its windows along in DestroyWindow.
  if (style & WS_CHILD) {
    w.parent = relative;
  } else {
    w.owner = relative;
  }
  w.id = id;
  w.style = style;
  w.extended_style = extended_style;
  w.placed = placed;
  w.procedure = window_class->procedure;
  w.cursor = window_class->cursor;
  w.background = window_class->background;
  w.extra.assign(static_cast<size_t>(window_class->window_bytes), 0);
  // A new window starts out invalid, so the first update that finds it visible paints it.
  w.needs_paint = true;
  w.erase_pending = true;
  std::string own_class_name = w.class_name;
  HWND handle = w.handle;
  // The record must be listed before the first message, because DefWindowProcA finds the window by
  // its handle. Moving the pointer leaves the record itself where it was.
  state().windows.push_back(std::move(record));

  // The structure wants height before width and top before left, hence the order of the four
  // numbers.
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
                       extended_style};
  LPARAM create_lparam = reinterpret_cast<LPARAM>(&create);
  // The text is not stored above: DefWindowProcA takes it from this message, so a procedure that
  // keeps WM_NCCREATE to itself leaves the title empty. A zero answer ends the window without
  // WM_DESTROY or WM_NCDESTROY.
  if (!deliver(handle, WM_NCCREATE, 0, create_lparam, false)) {
    if (WindowRecord* made = live_window(handle)) finish_destruction(*made);
    return nullptr;
  }
  // By now the window is fully made, so refusing with -1 takes the ordinary way out, destruction
  // messages included.
  if (deliver(handle, WM_CREATE, 0, create_lparam, false) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  return handle;
}

// ---- Reset ----

void reset_windows() {
  reset_script();
  reset_dialogs();
  reset_painting();
  Desktop& d = state();
  // This frees the records, live or destroyed, so no WindowRecord pointer may be kept across a
  // reset. No window procedure is told.
  d.windows.clear();
  d.classes.clear();
  d.queue.clear();
  d.timers.clear();
  d.clock = 0;
  d.focus = d.active = d.foreground = nullptr;
  d.cursor = reinterpret_cast<HCURSOR>(kSystemCursorBase + 32512);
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

// Works for destroyed windows too. For an unknown handle it complains and returns an emptied
// stand-by object, so the caller still has a valid reference.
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
    // Destroyed dialogs are listed as well; a caller that wants open ones must check each handle.
    if (w->is_dialog && !w->message_box) found.push_back(w->handle);
  }
  return found;
}

HWND dialog(const std::string& title_part) {
  auto& all = state().windows;
  // Searching from the newest back means that when several titles match, the dialog made last
  // wins, even if it is already destroyed.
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
    // Only the low 16 bits of the ids count, so a control made with id -1 is found by 65535 too.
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
  // Only a visible top-level window is activated; a child or a hidden window leaves activation
  // alone.
  if (window && !(style & WS_CHILD) && (style & WS_VISIBLE)) set_active(window);
  return window;
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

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
      // Counts as painting, so a procedure that passes WM_PAINT on draws no complaint from
      // paint_now.
      desktop::validate(*w);
      return 0;
    case WM_ERASEBKGND:
      // Tells only whether the class has a background brush; nothing is drawn here.
      return w->background != nullptr;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are masked off because Windows uses them internally: 0xF063 still counts
      // as SC_CLOSE, 0xF060.
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCLBUTTONDOWN:
      // A click on the close box goes on as WM_SYSCOMMAND, then WM_CLOSE, then DestroyWindow. Each
      // step is sent as a message, so the window's procedure can stop it at any of them.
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
  // The text goes through the window's procedure, which may handle or refuse it; the result is
  // that procedure's answer.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size) {
  // Emptied first, so the caller reads an empty string when the window is gone or its procedure
  // writes nothing.
  if (buffer && size > 0) buffer[0] = 0;
  if (!live_window(window) || !buffer || size <= 0) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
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
  // A handle whose window has meanwhile gone is harmless here: the nested call finds no live
  // window and returns FALSE.
  for (HWND other : owned) DestroyWindow(other);
  // The procedures just run may have destroyed this window as well. That still counts as success.
  if (!(w = live_window(window))) return TRUE;
  if (w->visible()) {
    // This has to come before destroy_tree, after which the window no longer counts as live and
    // its handlers may have changed the parent.
    if (WindowRecord* parent = live_window(w->parent)) desktop::mark_invalid(*parent, true);
  }
  desktop::destroy_tree(window);
  return TRUE;
}

// ---- Classes and window words ----

ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpfnWndProc) return 0;
  // Registering by atom is not offered.
  if (reinterpret_cast<uintptr_t>(window_class->lpszClassName) <= 0xFFFF) return 0;
  auto& classes = desktop::state().classes;
  for (const desktop::WindowClass& c : classes) {
    // Only registered classes are compared, ignoring case, so a second "Main" or "MAIN" fails
    // while the name of a predefined class may be taken.
    if (desktop::same_name(c.name, window_class->lpszClassName)) return 0;
  }
  classes.push_back(desktop::WindowClass{window_class->lpszClassName, window_class->style,
                                         window_class->lpfnWndProc, window_class->cbWndExtra,
                                         window_class->hCursor, window_class->hbrBackground});
  // The size already includes the new class, so the first atom is 0xC001 and a successful call
  // does not return zero.
  return static_cast<ATOM>(0xC000 + classes.size());
}

namespace {

// Finds the two bytes of a window word, or null. A dead window gives null silently; a bad offset
// also complains. Both bytes must fit: with 4 window bytes, offset 2 passes (2 + 2 = 4) and offset
// 3 does not.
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
  // The low byte comes first: 0x34 followed by 0x12 reads as 0x1234. Zero is also the answer on
  // failure, so it does not prove that the word was read.
  return at ? static_cast<WORD>(at[0] | at[1] << 8) : 0;
}

WORD WINAPI SetWindowWord(HWND window, int offset, WORD value) {
  BYTE* at = window_word(window, offset, "SetWindowWord");
  if (!at) return 0;
  // The old value has to be read before the bytes are overwritten, since it is the result.
  WORD previous = static_cast<WORD>(at[0] | at[1] << 8);
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
  return previous;
}
