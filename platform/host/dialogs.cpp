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

LRESULT dialog_code(HWND control) {
  return SendMessageA(control, WM_GETDLGCODE, 0, 0);
}

// The default button is the dialog's own record, set from the template's last default push
// button and changed only by DM_SETDEFID; a button's style alone does not move it.
void take_default_from_template(WindowRecord& d) {
  HWND made_default = nullptr;
  for (WindowRecord* child : live_children(d.handle)) {
    if (!(dialog_code(child->handle) & DLGC_DEFPUSHBUTTON)) continue;
    if (made_default) SendMessageA(made_default, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    made_default = child->handle;
    d.default_id = child->id;
  }
}

// As the dialog manager does it: the old default button loses the default style and the new
// one, a push button, gets it.
void set_default_button(HWND dialog, int id) {
  WindowRecord* d = live_window(dialog);
  if (!d) return;
  HWND old_button = GetDlgItem(dialog, d->default_id);
  d->default_id = id;
  if (old_button && (dialog_code(old_button) & DLGC_DEFPUSHBUTTON)) {
    SendMessageA(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  HWND new_button = GetDlgItem(dialog, id);
  if (new_button && (dialog_code(new_button) & DLGC_UNDEFPUSHBUTTON)) {
    SendMessageA(new_button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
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

// The focus in `window` or one of its controls, or none.
HWND focus_within(HWND window) {
  HWND f = focus();
  return f && (f == window || is_descendant(f, window)) ? f : nullptr;
}

// A dialog made active again after a box or a dialog it owned gives the focus back to the control
// that had it, or, when that one is gone or can take none, to its first tab stop, as Wine does.
void give_focus_back(HWND owner, HWND had_focus) {
  const WindowRecord* o = live_window(owner);
  if (!o || !o->is_dialog) return;
  const WindowRecord* f = live_window(had_focus);
  if (f && f->visible() && f->enabled() && f->handle != owner) {
    set_focus(had_focus);
  } else if (HWND first = first_tab_stop(owner)) {
    set_focus(first);
  }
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
    // Under DS_3DLOOK a control's plain border becomes a sunken edge, as Windows draws it.
    DWORD control_style = control.style;
    DWORD extended = control.extended_style | WS_EX_NOPARENTNOTIFY;
    if ((parsed.style & DS_3DLOOK) && (control_style & WS_BORDER)) {
      control_style &= ~static_cast<DWORD>(WS_BORDER);
      extended |= WS_EX_CLIENTEDGE;
    }
    HWND made = make_window(control.class_name, control.text, control_style, dialog, control.id,
                            where, const_cast<BYTE*>(control.creation_data), instance, extended);
    if (!made) {
      complain("dialog template refused: control " + std::to_string(control.id) +
               " would not be created");
      DestroyWindow(dialog);
      return nullptr;
    }
    if (font) SendMessageA(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }

  take_default_from_template(*d);

  HWND first = first_tab_stop(dialog);
  LRESULT wants_focus =
      SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), parameter);
  if (!(d = live_window(dialog))) return nullptr;
  if (wants_focus) {
    // Initialisation may have destroyed, hidden or disabled controls: the first tab stop is
    // looked for again. An edit field that gets the focus this way has its text selected.
    HWND focus = first_tab_stop(dialog);
    if (focus && (dialog_code(focus) & DLGC_HASSETSEL)) SendMessageA(focus, EM_SETSEL, 0, -1);
    set_focus(focus ? focus : dialog);
  }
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
      set_default_button(dialog, static_cast<int>(wparam));
      return TRUE;
    case DM_GETDEFID:
      // An ended dialog has no default button any more.
      return d->default_id && !d->ended ? MAKELONG(d->default_id, DC_HASDEFID) : 0;
    case WM_NEXTDLGCTL:
      // Only the form that names the control is simulated: the program asks for no other.
      if (!LOWORD(lparam)) {
        complain("WM_NEXTDLGCTL to the next or previous control is not simulated");
        return 0;
      }
      if (HWND control = reinterpret_cast<HWND>(wparam); is_descendant(control, dialog)) {
        set_focus(control);
        if (dialog_code(control) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
      }
      return 0;
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    case WM_CLOSE:
      // The close box stands for the Cancel button, even a disabled or missing one, as under Wine.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    default:
      return DefWindowProcA(dialog, message, wparam, lparam);
  }
}

void send_command(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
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
  // Escape is Cancel, whether that button is there and enabled or not.
  if (message.wParam == VK_ESCAPE) {
    send_command(dialog, IDCANCEL);
    return true;
  }
  if (message.wParam != VK_RETURN) return false;
  // Enter presses the focused control if it is the default push button; else the dialog's
  // default button, unless that is disabled; and without a default button, IDOK in any case.
  HWND focus = desktop::focus();
  WindowRecord* f = live_window(focus);
  if (f && is_descendant(focus, dialog) && (dialog_code(focus) & DLGC_DEFPUSHBUTTON)) {
    send_command(dialog, f->id);
    return true;
  }
  LRESULT found = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(found) != DC_HASDEFID) {
    send_command(dialog, IDOK);
    return true;
  }
  HWND button = GetDlgItem(dialog, LOWORD(found));
  if (!button || IsWindowEnabled(button)) send_command(dialog, LOWORD(found));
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
  b->owner_focus = focus_within(owner);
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
  HWND had_focus = b->owner_focus;
  if (b->disabled_owner) EnableWindow(owner, TRUE);
  DestroyWindow(box);
  if (live_window(owner)) set_active(owner);
  give_focus_back(owner, had_focus);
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
  const HWND had_focus = desktop::focus_within(owner);
  if (live_window(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    owner_disabled = true;
  }
  INT_PTR result = desktop::run_modal(dialog);
  if (owner_disabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  if (live_window(owner)) desktop::set_active(owner);
  desktop::give_focus_back(owner, had_focus);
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
