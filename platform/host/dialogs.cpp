// Dialogs on the simulated desktop: built from templates, run in a modal loop that takes its
// input from the script, and the windows of message boxes.
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// Innermost last.
std::vector<HWND>& modal_dialogs() {
  static std::vector<HWND> stack;
  return stack;
}

// Templates that lie in no heap block (a test's own array) are read up to this much.
const size_t unbounded_template_limit = 65536;

// A modal loop that never once runs dry is a program fault, not something to wait out.
const int busy_loop_limit = 100000;

std::string describe(const WindowRecord& dialog) {
  return "dialog \"" + dialog.text + "\"";
}

int default_button_id(HWND dialog) {
  WindowRecord* d = live_window(dialog);
  if (!d) return 0;
  if (d->default_id) return d->default_id;
  for (WindowRecord* child : live_children(dialog)) {
    if (child->class_name == "Button" && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      return child->id;
    }
  }
  return 0;
}

void end(HWND dialog, INT_PTR result) {
  if (WindowRecord* d = live_window(dialog)) {
    d->ended = true;
    d->end_result = result;
  }
}

// The control that a dialog starts with the focus on: the first visible, enabled tab stop.
HWND first_tab_stop(HWND dialog) {
  for (WindowRecord* child : live_children(dialog)) {
    if ((child->style & WS_TABSTOP) && child->visible() && child->enabled()) return child->handle;
  }
  return nullptr;
}

RECT dialog_units_to_pixels(short x, short y, short cx, short cy, SIZE cell) {
  LONG left = mul_div(x, cell.cx, 4);
  LONG top = mul_div(y, cell.cy, 8);
  return RECT{left, top, left + mul_div(cx, cell.cx, 4), top + mul_div(cy, cell.cy, 8)};
}

HWND create_dialog(const void* dialog_template, HWND owner, DLGPROC procedure, LPARAM parameter,
                   HINSTANCE instance, bool modal) {
  const BYTE* bytes = static_cast<const BYTE*>(dialog_template);
  if (!bytes) {
    complain("dialog template refused: there is none");
    return nullptr;
  }
  size_t limit = bytes_left_in_block(bytes);
  if (limit == 0) limit = unbounded_template_limit;
  DialogTemplate parsed;
  std::string error;
  if (!parse_dialog_template(bytes, limit, parsed, error)) {
    complain("dialog template refused: " + error);
    return nullptr;
  }
  if (!parsed.class_name.empty()) {
    complain("dialog template refused: dialogs of their own class (\"" + parsed.class_name +
             "\") are not offered");
    return nullptr;
  }
  for (const ControlTemplate& control : parsed.controls) {
    if (!find_class(control.class_name)) {
      complain("dialog template refused: control " + std::to_string(control.id) +
               " is of class \"" + control.class_name + "\", which is not registered");
      return nullptr;
    }
  }

  HFONT font = nullptr;
  if (parsed.has_font) {
    font = make_desktop_font(-mul_div(parsed.point_size, dots_per_inch(), 72), parsed.face);
  }
  SIZE cell = character_cell(font);

  // The template places the client area; the frame goes around it.
  DWORD style = parsed.style & ~static_cast<DWORD>(WS_VISIBLE);
  RECT client = dialog_units_to_pixels(parsed.x, parsed.y, parsed.cx, parsed.cy, cell);
  if (WindowRecord* o = live_window(owner)) {
    POINT base = client_origin(*o);
    client = RECT{client.left + base.x, client.top + base.y, client.right + base.x,
                  client.bottom + base.y};
  } else {
    owner = nullptr;
  }
  RECT frame = frame_for(style, true);
  RECT placed{client.left - frame.left, client.top - frame.top, client.right + frame.right,
              client.bottom + frame.bottom};

  HWND dialog = make_window("#32770", parsed.title, style, owner, 0, placed, nullptr, instance);
  WindowRecord* d = live_window(dialog);
  if (!d) {
    release_desktop_font(font);
    return nullptr;
  }
  d->is_dialog = true;
  d->dialog_procedure = procedure;
  d->template_font = font;
  // Sent before the controls exist, as Windows does.
  if (font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  for (const ControlTemplate& control : parsed.controls) {
    RECT where = dialog_units_to_pixels(control.x, control.y, control.cx, control.cy, cell);
    HWND made = make_window(control.class_name, control.text, control.style, dialog, control.id,
                            where, const_cast<BYTE*>(control.creation_data), instance);
    if (!made) {
      complain("dialog template refused: control " + std::to_string(control.id) +
               " would not be created");
      DestroyWindow(dialog);
      return nullptr;
    }
    if (font) SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }

  HWND first = first_tab_stop(dialog);
  LRESULT wants_focus =
      SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter);
  if (!(d = live_window(dialog))) return nullptr;
  if (wants_focus && live_window(first)) set_focus(first);
  if (!d->ended && (modal || (parsed.style & WS_VISIBLE))) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

void take_idle_step(HWND dialog) {
  const WindowRecord& d = *live_window(dialog);
  const Step* next = next_step();
  if (!next) {
    complain(describe(d) + " is waiting for input and the script has no more steps");
    end(dialog, 0);
    return;
  }
  if (next->moment != Moment::dialog_idle) {
    complain(describe(d) + " is waiting for input, but the next step (\"" + next->what +
             "\") waits for " +
             (next->moment == Moment::pumping ? "the program's message pump" : "a message box"));
    end(dialog, 0);
    return;
  }
  take_step(Moment::dialog_idle);
}

INT_PTR run_modal(HWND dialog) {
  modal_dialogs().push_back(dialog);
  int busy = 0;
  for (;;) {
    WindowRecord* d = live_window(dialog);
    if (!d || d->ended) break;
    MSG message;
    if (next_message(message, nullptr, 0, 0, true)) {
      if (++busy > busy_loop_limit) {
        complain(describe(*d) + " never ran out of messages; ended");
        end(dialog, 0);
        break;
      }
      if (!dialog_message(dialog, message)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      continue;
    }
    busy = 0;
    take_idle_step(dialog);
  }
  modal_dialogs().pop_back();
  const WindowRecord* d = find_window(dialog);
  return d && d->ended ? d->end_result : 0;
}

LRESULT default_dialog_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* d = live_window(dialog);
  if (!d) return 0;
  switch (message) {
    case DM_SETDEFID:
      d->default_id = static_cast<int>(wparam);
      return TRUE;
    case DM_GETDEFID: {
      int id = default_button_id(dialog);
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    case WM_CLOSE: {
      // The close box stands for the Cancel button, unless that button is disabled.
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcA(dialog, message, wparam, lparam);
  }
}

void press_button(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // A disabled button does nothing, whether pressed by mouse or by key.
  if (button && !IsWindowEnabled(button)) return;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

LRESULT CALLBACK dialog_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowRecord* d = live_window(window);
  DLGPROC procedure = d ? d->dialog_procedure : nullptr;
  INT_PTR handled = procedure ? procedure(window, message, wparam, lparam) : FALSE;
  if (message == WM_INITDIALOG) return handled;
  // A handled message returns the dialog's message result, which this desktop keeps at 0.
  if (handled) return 0;
  return default_dialog_message(window, message, wparam, lparam);
}

bool dialog_message(HWND dialog, const MSG& message) {
  if (!message.hwnd || (message.hwnd != dialog && !is_descendant(message.hwnd, dialog))) {
    return false;
  }
  if (message.message == WM_CHAR && (message.wParam == '\r' || message.wParam == 0x1B)) {
    return true;
  }
  if (message.message != WM_KEYDOWN) return false;
  if (message.wParam == VK_ESCAPE) {
    press_button(dialog, IDCANCEL);
    return true;
  }
  if (message.wParam != VK_RETURN) return false;
  // Enter presses the push button that has the focus, else the default button, else IDOK.
  HWND focus = desktop::focus();
  WindowRecord* f = live_window(focus);
  int id = IDOK;
  if (f && f->parent == dialog && f->class_name == "Button" &&
      ((f->style & BS_TYPEMASK) == BS_PUSHBUTTON || (f->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)) {
    id = f->id;
  } else {
    LRESULT found = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(found) == DC_HASDEFID) id = LOWORD(found);
  }
  press_button(dialog, id);
  return true;
}

HWND dialog_in_front() {
  for (auto it = modal_dialogs().rbegin(); it != modal_dialogs().rend(); ++it) {
    if (live_window(*it)) return *it;
  }
  std::vector<HWND> all = dialogs();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (live_window(*it)) return *it;
  }
  return nullptr;
}

void reset_dialogs() {
  modal_dialogs().clear();
}

HWND open_dialog(const void* dialog_template, DLGPROC procedure, LPARAM parameter, HWND owner) {
  return create_dialog(dialog_template, owner, procedure, parameter, nullptr, false);
}

HWND open_box_window(HWND owner, const char* caption) {
  if (!live_window(owner)) owner = nullptr;
  RECT placed{screen_width() / 2 - 150, screen_height() / 2 - 60, screen_width() / 2 + 150,
              screen_height() / 2 + 60};
  HWND box = make_window("#32770", caption ? caption : "",
                         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME, owner, 0,
                         placed);
  WindowRecord* b = live_window(box);
  b->is_dialog = true;
  b->message_box = true;
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    b->disabled_owner = true;
  }
  set_active(box);
  // The box's own loop: it lets paints and timer ticks through, and the steps meant for it.
  for (;;) {
    MSG message;
    while (next_message(message, nullptr, 0, 0, true, false)) DispatchMessageA(&message);
    if (!take_step(Moment::box_up)) break;
  }
  return box;
}

void close_box_window(HWND box) {
  WindowRecord* b = live_window(box);
  if (!b) return;
  HWND owner = b->owner;
  if (b->disabled_owner) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (live_window(owner)) set_active(owner);
}

}  // namespace desktop

using desktop::live_window;
using desktop::WindowRecord;

INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template,
                                       HWND owner, DLGPROC procedure, LPARAM init_parameter) {
  if (desktop::call_fails(desktop::Call::dialog)) return -1;
  HWND dialog =
      desktop::create_dialog(dialog_template, owner, procedure, init_parameter, instance, true);
  if (!dialog) return -1;
  bool owner_disabled = false;
  if (live_window(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    owner_disabled = true;
  }
  INT_PTR result = desktop::run_modal(dialog);
  if (owner_disabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  if (live_window(owner)) desktop::set_active(owner);
  return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  WindowRecord* d = live_window(dialog);
  if (!d) return FALSE;
  if (!d->is_dialog) {
    desktop::complain("EndDialog on a " + d->class_name + " window, which is not a dialog");
    return FALSE;
  }
  desktop::end(dialog, result);
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!live_window(dialog)) return nullptr;
  for (WindowRecord* child : desktop::live_children(dialog)) {
    if (static_cast<WORD>(child->id) == static_cast<WORD>(id)) return child->handle;
  }
  return nullptr;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wparam, lparam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}
