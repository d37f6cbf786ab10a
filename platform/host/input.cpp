// The user of the simulated desktop: input posted as the system posts it, and the script of steps
// that the desktop takes whenever the program waits.
#include <cctype>
#include <deque>
#include <string>
#include <utility>

#include "platform/host/desktop.h"
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

namespace desktop {
namespace {

// The script, taken from the front in the order the steps were added; it is created on first use.
std::deque<Step>& steps() {
  static std::deque<Step> script;
  return script;
}

const LPARAM key_pressed = 1;  // one repeat, no scan code
// The repeat count is still 1; the two top bits say that the key was down before and is now going
// up.
const LPARAM key_released = static_cast<LPARAM>(0xC0000001u);

// Where input meant for `window` lands; null when it is lost.
HWND input_target(HWND window, const char* what) {
  WindowRecord* w = live_window(window);
  if (!w) {
    complain(std::string(what) + " on a window that does not exist");
    return nullptr;
  }
  // A disabled top-level window loses input to all of its children, without a complaint.
  WindowRecord* top = live_window(top_level_of(window));
  if (!top || !top->enabled()) return nullptr;
  while (w->parent && (!w->enabled() || !w->visible())) w = live_window(w->parent);
  // A disabled or hidden child has by now passed the input up to its nearest enabled and visible
  // ancestor, or to the top-level window.
  return w->handle;
}

// For a client area at (100, 50) sized 80 by 20 this gives (140, 60).
POINT middle_on_screen(const WindowRecord& w) {
  POINT origin = client_origin(w);
  SIZE size = client_size(w);
  return POINT{origin.x + size.cx / 2, origin.y + size.cy / 2};
}

// Packs a screen point relative to the window's client area: with the origin at (100, 50), the
// point (140, 60) becomes (40, 10).
LPARAM client_point(const WindowRecord& w, POINT screen) {
  POINT origin = client_origin(w);
  return MAKELPARAM(screen.x - origin.x, screen.y - origin.y);
}

// Letters come out in lower case, as without Shift. 0 means the key types no character, and
// press_key() then posts no character message.
char character_of(UINT virtual_key) {
  switch (virtual_key) {
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return '\t';
    case VK_SPACE:
      return ' ';
    default:
      if (virtual_key >= 'A' && virtual_key <= 'Z') {
        return static_cast<char>(std::tolower(static_cast<int>(virtual_key)));
      }
      if (virtual_key >= '0' && virtual_key <= '9') return static_cast<char>(virtual_key);
      return 0;
  }
}

UINT virtual_key_of(char c) {
  // The character functions are undefined for a negative char, which bytes from 0x80 up may be.
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalnum(u) && u < 0x80) return static_cast<UINT>(std::toupper(u));
  if (c == ' ') return VK_SPACE;
  return 0xBA;  // the key for punctuation and letters beyond the plain alphabet
}

// Null after a complaint that names the step, which the callers then leave undone.
HWND control_of(HWND dialog, int id, const std::string& what) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    const Window& d = window(dialog);
    complain("step \"" + what + "\": dialog \"" + d.text + "\" has no control " +
             std::to_string(id));
  }
  return control;
}

// Every step but act() needs a dialog to act on.
Step on_dialog(std::string what, std::function<void(HWND dialog)> action) {
  Step step;
  step.what = what;
  // The description and action are captured by value, since the step runs long after its maker has
  // returned.
  step.action = [what, action](HWND dialog) {
    if (!dialog) {
      complain("step \"" + what + "\" has no dialog to act on");
      return;
    }
    action(dialog);
  };
  return step;
}

}  // namespace

// ---- Input ----

void click(HWND window) {
  HWND target = input_target(window, "click");
  if (!target) return;
  // The point is the middle of the window asked for, even when an ancestor receives the click;
  // client_point() then restates it in that ancestor's coordinates.
  POINT at = middle_on_screen(*live_window(window));
  set_mouse(at);
  LPARAM where = client_point(*live_window(target), at);
  post(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
  post(target, WM_LBUTTONUP, 0, where);
}

void move_mouse(HWND window) {
  HWND target = input_target(window, "move_mouse");
  if (!target) return;
  POINT at = middle_on_screen(*live_window(window));
  set_mouse(at);
  post(target, WM_MOUSEMOVE, 0, client_point(*live_window(target), at));
}

void press_key(HWND window, UINT virtual_key, char character) {
  HWND target = input_target(window, "press_key");
  if (!target) return;
  post(target, WM_KEYDOWN, virtual_key, key_pressed);
  // Without the cast a byte such as 0xE9 could be sign-extended to a negative value; with it the
  // message carries 233.
  if (character) post(target, WM_CHAR, static_cast<unsigned char>(character), key_pressed);
  post(target, WM_KEYUP, virtual_key, key_released);
}

// With no window in focus, the active window gets the key as system key messages, as on Windows.
// With no active window either, the key is lost.
void keyboard_key(UINT virtual_key, char character) {
  if (HWND target = focus()) {
    press_key(target, virtual_key, character);
    return;
  }
  HWND active = active_window();
  if (!active) return;
  post(active, WM_SYSKEYDOWN, virtual_key, key_pressed);
  if (character) post(active, WM_SYSCHAR, static_cast<unsigned char>(character), key_pressed);
  post(active, WM_SYSKEYUP, virtual_key, key_released);
}

void type_text(HWND window, const std::string& text) {
  // Checked once up front, so that a missing window draws one complaint and not one for each
  // character.
  if (!input_target(window, "type_text")) return;
  // A user clicks into a field that lacks the focus; one that has it takes the keys where its
  // caret is, replacing what is selected.
  if (focus() != window) {
    set_focus(window);
    WindowRecord* w = live_window(window);
    // Caret and anchor together at the end leave nothing selected, so the text is appended.
    if (w && w->class_name == "Edit") w->anchor = w->caret = w->text.size();
  }
  for (char c : text) press_key(window, virtual_key_of(c), c);
}

void click_close_box(HWND window) {
  HWND target = input_target(window, "click_close_box");
  if (!target) return;
  WindowRecord& w = *live_window(target);
  RECT frame = frame_of(w);
  // Ten pixels in from the frame's right side and halfway down its top: with `placed.right` 400,
  // `frame.right` 4, `placed.top` 100 and `frame.top` 26, the point is (386, 113).
  POINT at{w.placed.right - frame.right - 10, w.placed.top + frame.top / 2};
  set_mouse(at);
  // Non-client messages carry screen coordinates, so the point is not passed through
  // client_point().
  post(target, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(at.x, at.y));
}

// ---- Steps ----

Step press(int id) {
  std::string what = "press " + std::to_string(id);
  // The control is looked up when the step runs, so the dialog need not exist while the script is
  // being written.
  return on_dialog(what, [id, what](HWND dialog) {
    if (HWND control = control_of(dialog, id, what)) click(control);
  });
}

Step type(int id, const std::string& text) {
  std::string what = "type \"" + text + "\" into " + std::to_string(id);
  return on_dialog(what, [id, text, what](HWND dialog) {
    if (HWND control = control_of(dialog, id, what)) type_text(control, text);
  });
}

Step key(UINT virtual_key) {
  return on_dialog("key " + std::to_string(virtual_key), [virtual_key](HWND dialog) {
    // The key goes where the focus is, provided that is the dialog or something inside it; with
    // the focus elsewhere it goes to the dialog itself. With no focus at all, keyboard_key() picks
    // the active window.
    HWND target = desktop::focus();
    if (!target) {
      keyboard_key(virtual_key, character_of(virtual_key));
      return;
    }
    if (target != dialog && !is_descendant(target, dialog)) target = dialog;
    press_key(target, virtual_key, character_of(virtual_key));
  });
}

Step close_box() {
  return on_dialog("close box", [](HWND dialog) { click_close_box(dialog); });
}

// Needs no dialog, so it is built without on_dialog() and can run when none is open.
Step wait(DWORD milliseconds) {
  Step step;
  step.what = "wait " + std::to_string(milliseconds) + " ms";
  step.action = [milliseconds](HWND) { advance_clock(milliseconds); };
  return step;
}

// The action is called even when no dialog is in front, so it must cope with a null handle.
Step act(const std::string& what, std::function<void(HWND dialog)> action) {
  Step step;
  step.what = what;
  step.action = std::move(action);
  return step;
}

void add_step(const Step& step) {
  steps().push_back(step);
}

size_t steps_pending() {
  return steps().size();
}

// Points into the script itself, so it is good only until that step is taken or the script is
// reset.
const Step* next_step() {
  return steps().empty() ? nullptr : &steps().front();
}

// Only the front step is considered: if it waits for another moment, the steps behind it wait too,
// even those meant for this one.
bool take_step(Moment moment) {
  if (steps().empty() || steps().front().moment != moment) return false;
  // Taken out of the queue before it runs, so an action that adds steps or causes the next one to
  // be taken does not disturb this one.
  Step step = std::move(steps().front());
  steps().pop_front();
  HWND dialog = dialog_in_front();
  // The title need only occur within the dialog's text: "Setup" also accepts "Setup - Options".
  if (!step.dialog_title.empty()) {
    const WindowRecord* d = live_window(dialog);
    if (!d || d->text.find(step.dialog_title) == std::string::npos) {
      complain("step \"" + step.what + "\" is for the dialog \"" + step.dialog_title + "\", but " +
               (d ? "\"" + d->text + "\"" : std::string("no dialog")) +
               " is in front; step skipped");
      // A skipped step counts as taken, since it has left the script.
      return true;
    }
  }
  if (step.action) step.action(dialog);
  return true;
}

// Leftover steps are reported before they are dropped, so a script that stopped short does not
// pass unnoticed.
void reset_script() {
  if (!steps().empty()) {
    complain(std::to_string(steps().size()) + " scripted step(s) never taken, the first \"" +
             steps().front().what + "\"");
  }
  steps().clear();
}

}  // namespace desktop
