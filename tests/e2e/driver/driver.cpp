// The e2e driver: starts a self-extractor under Wine and works its windows from a script.
//
// Script lines come from the command line (one argument a line) or, without arguments, from
// standard input. Blank lines and lines starting with '#' are skipped. SECONDS is 10 if left out.
//   start CMDLINE          start a program (the rest of the line is its command line)
//   wait-box [SECONDS]     wait for a message box of the program; it becomes the current window
//   wait-dialog [SECONDS]  the same for a dialog that is not a message box
//   wait-window [SECONDS]  the same for any visible top-level window of the program
//   wait-owned [SECONDS]   the same for a window that the current window owns (a box, the
//                          password dialog, the folder browser)
//   wait-shown #ID [SECONDS]
//                          wait until a control of the current window is visible
//   wait-enabled #ID [SECONDS]
//                          the same until it is enabled
//   read                   the current box's caption, text, buttons and icon, or a dialog's title
//   controls               every child control of the current window, in template order
//   press TEXT | press #ID press a button of the current window, by its label ('&' and case
//                          ignored) or its identifier
//   click TEXT | click #ID a real mouse click in the middle of a control of the current window,
//                          through the system's input queue, as a person clicks
//   click-close            the same on the close box in the current window's caption
//   key NAME               press and release a key through the system's input queue: enter,
//                          escape, tab, space, or a letter or digit
//   set-text #ID TEXT      put a text into a control of the current window
//   type #ID TEXT          send the text to a control as typed characters
//   set-check #ID 0|1      set the check of a check box of the current window
//   snap FILE.bmp          capture the current window from the screen
//   snap-now FILE.bmp      the same at once, without asking for a repaint and waiting until
//                          the window stays the same: for a window that changes all the time
//   snap-screen FILE.bmp   capture the whole screen
//   wait-gone [SECONDS]    wait until the current window has been closed
//   wait-exit [SECONDS]    wait for the program to end and report its exit code
//   answer-boxes SECONDS TEXT|#ID
//                          wait for the program to end, reading every message box that appears
//                          meanwhile and pressing that button in it
//   sleep SECONDS          let time pass
//   set NAME=VALUE         set a variable in the environment of the programs started after it
//   unset NAME             remove one from it
//   copy FROM|TO           copy a file, replacing TO: a disk's files going into a drive
//   clock                  report the milliseconds since the driver started
// Report lines are "KIND name=value ...", texts quoted as line_format.h says: started, window,
// box, dialog, control, pressed, clicked, key, text-set, typed, check-set,
// snapshot, shown, enabled, gone, exit, killed, env, clock. A failed command prints "error COMMAND:
// reason" and ends the script. A program still running at the end is terminated ("killed"). The
// exit code is 0 when every command succeeded.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/driver/snapshot.h"
#include "tests/e2e/line_format.h"

namespace {

const double kDefaultWait = 10.0;
const UINT kReplyTimeoutMs = 2000;  // a program that does not answer a message for this long hangs
const DWORD kPollMs = 50;

struct CommandFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

PROCESS_INFORMATION child{};
bool child_started = false;
HWND current = nullptr;
// Boxes already answered: they may still be on the screen for a moment while they close, and a
// following wait must not take them for the next box.
std::set<HWND> answered;
ULONGLONG driver_started = 0;

void emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(unsigned long value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*lX", digits, value);
  return buffer;
}

std::string handle_text(HWND window) {
  return hex(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)), 8);
}

std::string class_of(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Asks the window itself, so an edit control gives what it holds now; a window that does not
// answer in time gives the text the system keeps for it.
std::string text_of(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs,
                           &length)) {
    char buffer[4096] = "";
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
  }
  std::vector<char> buffer(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(),
                           reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                           kReplyTimeoutMs, &copied)) {
    throw CommandFailed("the window " + handle_text(window) + " does not answer");
  }
  return std::string(buffer.data(), copied < buffer.size() ? copied : buffer.size() - 1);
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> list;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) list.push_back(w);
  return list;
}

unsigned control_id(HWND window) {
  return static_cast<unsigned>(GetDlgCtrlID(window)) & 0xFFFF;
}

bool is_static_of_kind(HWND window, DWORD kind) {
  return _stricmp(class_of(window).c_str(), "Static") == 0 &&
         (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & SS_TYPEMASK) == kind;
}

// A message box is a dialog whose text is the static control with identifier 0xFFFF.
HWND box_text_control(HWND window) {
  if (class_of(window) != "#32770") return nullptr;
  for (HWND c : children_of(window)) {
    if (control_id(c) == 0xFFFF && _stricmp(class_of(c).c_str(), "Static") == 0 &&
        !is_static_of_kind(c, SS_ICON)) {
      return c;
    }
  }
  return nullptr;
}

bool is_box(HWND window) {
  return box_text_control(window) != nullptr;
}

bool is_dialog(HWND window) {
  return class_of(window) == "#32770" && !is_box(window);
}

BOOL CALLBACK collect_window(HWND window, LPARAM list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == child.dwProcessId && IsWindowVisible(window)) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> windows_of_child() {
  std::vector<HWND> list;
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::string kind_of(HWND window) {
  return is_box(window) ? "box" : is_dialog(window) ? "dialog" : "window";
}

std::string describe(HWND window) {
  return "hwnd=" + handle_text(window) + " kind=" + kind_of(window) +
         " class=" + e2e::quote(class_of(window)) + " title=" + e2e::quote(text_of(window));
}

void require_child() {
  if (!child_started) throw CommandFailed("no program has been started");
}

void require_current() {
  if (!current) throw CommandFailed("no current window (wait for one first)");
  if (!IsWindow(current)) {
    throw CommandFailed("the current window " + handle_text(current) + " is gone");
  }
}

DWORD exit_code_of_child() {
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  return code;
}

bool child_running() {
  return child_started && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT;
}

double seconds_argument(const std::string& argument, double fallback) {
  if (argument.empty()) return fallback;
  char* end = nullptr;
  double value = std::strtod(argument.c_str(), &end);
  if (*end != '\0' || value < 0) throw CommandFailed("not a number of seconds: " + argument);
  return value;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

unsigned id_argument(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '#') {
    throw CommandFailed("not a control identifier (#ID): " + argument);
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(argument.c_str() + 1, &end, 0);
  if (*end != '\0' || value > 0xFFFF) throw CommandFailed("not a control identifier: " + argument);
  return static_cast<unsigned>(value);
}

// Splits "WORD REST" at the first blank.
void split_word(const std::string& text, std::string& word, std::string& rest) {
  std::size_t blank = text.find(' ');
  word = text.substr(0, blank);
  rest = blank == std::string::npos ? "" : text.substr(blank + 1);
}

std::string visible_windows_summary() {
  std::string summary;
  for (HWND w : windows_of_child()) {
    summary += (summary.empty() ? "" : ", ") + kind_of(w) + " " + e2e::quote(text_of(w));
  }
  return summary.empty() ? "none" : summary;
}

template <typename Match>
void wait_for_window(const char* what, double seconds, Match match) {
  require_child();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    for (HWND w : windows_of_child()) {
      if (answered.count(w) == 0 && match(w)) {
        current = w;
        emit("window " + describe(w));
        return;
      }
    }
    if (!child_running()) {
      throw CommandFailed("the program ended with exit code " +
                          std::to_string(exit_code_of_child()) + " before a " + what + " appeared");
    }
    if (GetTickCount64() >= deadline) {
      throw CommandFailed(std::string("no ") + what + " within " + seconds_text(seconds) +
                          "; visible windows: " + visible_windows_summary());
    }
    Sleep(kPollMs);
  }
}

// Waits, for a few seconds at most, until the window looks the same in two captures a moment
// apart: a window that has just appeared, or has just been told to repaint, may not be drawn
// yet, and the program draws only once it has handled the messages already queued for it.
void wait_until_drawn(HWND window) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
  const ULONGLONG deadline = GetTickCount64() + 3000;
  Pixels before;
  for (;;) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    Pixels now;
    try {
      now = copy_screen(r);
    } catch (const std::runtime_error&) {
      return;  // the capture that follows reports it
    }
    if (now.width == before.width && now.height == before.height && now.bytes == before.bytes) {
      return;
    }
    if (GetTickCount64() >= deadline) return;
    before = std::move(now);
    Sleep(100);
  }
}

// "none" when the box shows no icon, "other" for an icon that is none of the system's four.
std::string icon_of_box(HWND box) {
  for (HWND c : children_of(box)) {
    if (!is_static_of_kind(c, SS_ICON) || !IsWindowVisible(c)) continue;
    // A box without an icon may keep its icon control, empty.
    DWORD_PTR icon = 0;
    SendMessageTimeoutA(c, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &icon);
    if (!icon) continue;
    RECT r;
    GetWindowRect(c, &r);
    LPCSTR shown = nullptr;
    wait_until_drawn(box);
    try {
      shown = system_icon_shown(r);
    } catch (const std::runtime_error& e) {
      throw CommandFailed(e.what());
    }
    if (shown == IDI_HAND) return "error";
    if (shown == IDI_QUESTION) return "question";
    if (shown == IDI_EXCLAMATION) return "warning";
    if (shown == IDI_ASTERISK) return "information";
    return "other";
  }
  return "none";
}

void command_read() {
  require_current();
  HWND text = box_text_control(current);
  if (!text) {
    emit("dialog hwnd=" + handle_text(current) + " title=" + e2e::quote(text_of(current)));
    return;
  }
  std::string buttons;
  for (HWND c : children_of(current)) {
    if (_stricmp(class_of(c).c_str(), "Button") == 0 && IsWindowVisible(c)) {
      buttons += (buttons.empty() ? "" : "|") + text_of(c);
    }
  }
  emit("box hwnd=" + handle_text(current) + " caption=" + e2e::quote(text_of(current)) +
       " text=" + e2e::quote(text_of(text)) + " buttons=" + e2e::quote(buttons) +
       " icon=" + icon_of_box(current));
}

bool is_check_box(HWND control) {
  if (_stricmp(class_of(control).c_str(), "Button") != 0) return false;
  DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

int check_of(HWND control) {
  DWORD_PTR state = 0;
  SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &state);
  return static_cast<int>(state);
}

void command_controls() {
  require_current();
  for (HWND c : children_of(current)) {
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, current, reinterpret_cast<POINT*>(&r), 2);
    std::string line =
        "control id=" + std::to_string(control_id(c)) + " class=" + e2e::quote(class_of(c)) +
        " text=" + e2e::quote(text_of(c)) + " visible=" + (IsWindowVisible(c) ? "1" : "0") +
        " enabled=" + (IsWindowEnabled(c) ? "1" : "0") +
        " style=" + hex(static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE)), 8) +
        " x=" + std::to_string(r.left) + " y=" + std::to_string(r.top) +
        " w=" + std::to_string(r.right - r.left) + " h=" + std::to_string(r.bottom - r.top);
    if (is_check_box(c)) line += " checked=" + std::to_string(check_of(c));
    emit(line);
  }
}

// Text compared as a user reads a label: without the '&' that marks the access key, any case.
std::string label_form(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  if (!out.empty()) CharLowerBuffA(&out[0], static_cast<DWORD>(out.size()));
  return out;
}

HWND find_control(const std::string& which) {
  require_current();
  if (!which.empty() && which[0] == '#') {
    unsigned id = id_argument(which);
    for (HWND c : children_of(current)) {
      if (control_id(c) == id) return c;
    }
    throw CommandFailed("no control with identifier " + std::to_string(id));
  }
  const std::string wanted = label_form(which);
  for (HWND c : children_of(current)) {
    if (_stricmp(class_of(c).c_str(), "Button") == 0 && label_form(text_of(c)) == wanted) return c;
  }
  throw CommandFailed("no button " + e2e::quote(which));
}

// The click is posted as the button's notification to its dialog: a dialog may run long work
// (a whole extraction) inside the handler, and the driver must go on watching meanwhile.
void command_press(const std::string& which) {
  HWND button = find_control(which);
  if (!IsWindowVisible(button)) {
    throw CommandFailed("the button " + e2e::quote(which) + " is hidden");
  }
  if (!IsWindowEnabled(button)) {
    throw CommandFailed("the button " + e2e::quote(which) + " is disabled");
  }
  unsigned id = control_id(button);
  std::string label = text_of(button);
  if (!PostMessageA(current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button))) {
    throw CommandFailed("cannot post to the window");
  }
  if (is_box(current)) answered.insert(current);
  emit("pressed id=" + std::to_string(id) + " text=" + e2e::quote(label));
}

void command_set_text(const std::string& arguments) {
  std::string which, text;
  split_word(arguments, which, text);
  HWND control = find_control(which);
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                           SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored)) {
    throw CommandFailed("the control does not answer");
  }
  emit("text-set id=" + std::to_string(control_id(control)) +
       " text=" + e2e::quote(text_of(control)));
}

void command_set_check(const std::string& arguments) {
  std::string which, state;
  split_word(arguments, which, state);
  if (state != "0" && state != "1") {
    throw CommandFailed("the check is 0 or 1, not " + e2e::quote(state));
  }
  HWND control = find_control(which);
  if (!is_check_box(control)) throw CommandFailed("the control " + which + " is not a check box");
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(control, BM_SETCHECK, state == "1" ? BST_CHECKED : BST_UNCHECKED, 0,
                      SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
  emit("check-set id=" + std::to_string(control_id(control)) +
       " checked=" + std::to_string(check_of(control)));
}

// The window is repainted first, so the capture shows what the program draws now rather than
// whatever an earlier frame left on the screen.
void command_snap(const std::string& path, bool at_once) {
  require_current();
  if (path.empty()) throw CommandFailed("no file name");
  if (!at_once) {
    RedrawWindow(current, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    wait_until_drawn(current);
  }
  Pixels size;
  try {
    size = snapshot_window(current, path);
  } catch (const std::runtime_error& e) {
    throw CommandFailed(e.what());
  }
  emit("snapshot file=" + e2e::quote(path) + " width=" + std::to_string(size.width) +
       " height=" + std::to_string(size.height));
}

void command_wait_owned(double seconds) {
  require_current();
  HWND owner = current;
  wait_for_window("window owned by the current one", seconds,
                  [owner](HWND w) { return GetWindow(w, GW_OWNER) == owner; });
}

// Waits until a control of the current window is visible (or enabled): the program may still be
// on its way there when the window that was in front of it has gone.
void command_wait_control(const std::string& arguments, bool enabled) {
  std::string which, limit;
  split_word(arguments, which, limit);
  HWND control = find_control(which);
  const double seconds = seconds_argument(limit, kDefaultWait);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (!(enabled ? IsWindowEnabled(control) : IsWindowVisible(control))) {
    if (!IsWindow(control)) throw CommandFailed("the control is gone");
    if (GetTickCount64() >= deadline) {
      throw CommandFailed("the control " + which + " is still " +
                          (enabled ? "disabled" : "hidden") + " after " + seconds_text(seconds));
    }
    Sleep(10);
  }
  emit(std::string(enabled ? "enabled" : "shown") + " id=" + std::to_string(control_id(control)));
}

void click_at(int x, int y) {
  // Every event carries the place itself, so none of them can reach the window that was under
  // the pointer before it moved.
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  for (DWORD flags : {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    if (SendInput(1, &input, sizeof input) != 1) throw CommandFailed("cannot send the click");
    Sleep(20);
  }
}

void command_click_close() {
  require_current();
  TITLEBARINFO bar = {};
  bar.cbSize = sizeof bar;
  if (!GetTitleBarInfo(current, &bar)) throw CommandFailed("the window has no caption");
  // The close box is the caption's last button, at its right end.
  if (bar.rgstate[5] & STATE_SYSTEM_INVISIBLE) throw CommandFailed("the window has no close box");
  const RECT& caption = bar.rcTitleBar;
  const int x = caption.right - GetSystemMetrics(SM_CXSIZE) / 2 - 1;
  const int y = (caption.top + caption.bottom) / 2;
  if (caption.right <= caption.left) throw CommandFailed("the window has no caption");
  click_at(x, y);
  emit("clicked close=1 x=" + std::to_string(x) + " y=" + std::to_string(y));
}

// Moves the pointer there and presses and releases the left button, so the click reaches the
// program as a person's would: through its input queue, to whatever window is under the pointer.
void command_click(const std::string& which) {
  HWND control = find_control(which);
  if (!IsWindowVisible(control))
    throw CommandFailed("the control " + e2e::quote(which) + " is hidden");
  RECT r;
  GetWindowRect(control, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  click_at(x, y);
  emit("clicked id=" + std::to_string(control_id(control)) + " x=" + std::to_string(x) +
       " y=" + std::to_string(y));
}

WORD virtual_key(const std::string& name) {
  static const struct {
    const char* name;
    WORD key;
  } named[] = {{"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"space", VK_SPACE}};
  for (const auto& n : named) {
    if (name == n.name) return n.key;
  }
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    return static_cast<WORD>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  throw CommandFailed("no key called " + e2e::quote(name));
}

// The key goes to whichever window has the keyboard focus, as a person's key press does. A
// window that has only just appeared may not be in front yet; the key would go elsewhere, so it
// waits for the program to be in front.
void command_key(const std::string& name) {
  const WORD key = virtual_key(name);
  require_child();
  const ULONGLONG deadline = GetTickCount64() + 3000;
  for (;;) {
    DWORD pid = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    if (pid == child.dwProcessId) break;
    if (GetTickCount64() >= deadline) throw CommandFailed("the program is not in front");
    Sleep(10);
  }
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, input, sizeof input[0]) != 2) throw CommandFailed("cannot send it");
  // A key that answers the current box must not let the next wait take it for another.
  if (current && IsWindow(current) && is_box(current)) answered.insert(current);
  emit("key name=" + e2e::quote(name));
}

// Each character is posted to the control as the keyboard's translation would deliver it.
void command_type(const std::string& arguments) {
  std::string which, text;
  split_word(arguments, which, text);
  HWND control = find_control(which);
  for (unsigned char c : text) {
    if (!PostMessageA(control, WM_CHAR, c, 1)) throw CommandFailed("cannot post to the control");
  }
  DWORD_PTR ignored = 0;  // the characters have been handled once this returns
  SendMessageTimeoutA(control, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
  emit("typed id=" + std::to_string(control_id(control)) + " count=" + std::to_string(text.size()));
}

void command_snap_screen(const std::string& path) {
  if (path.empty()) throw CommandFailed("no file name");
  if (current && IsWindow(current)) wait_until_drawn(current);
  Pixels size;
  try {
    size = snapshot_screen(path);
  } catch (const std::runtime_error& e) {
    throw CommandFailed(e.what());
  }
  emit("snapshot file=" + e2e::quote(path) + " width=" + std::to_string(size.width) +
       " height=" + std::to_string(size.height));
}

void command_set(const std::string& assignment) {
  std::size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) throw CommandFailed("not NAME=VALUE");
  const std::string name = assignment.substr(0, equals), value = assignment.substr(equals + 1);
  if (!SetEnvironmentVariableA(name.c_str(), value.c_str())) throw CommandFailed("cannot set it");
  emit("env name=" + e2e::quote(name) + " value=" + e2e::quote(value));
}

void command_copy(const std::string& arguments) {
  const std::size_t bar = arguments.find('|');
  if (bar == std::string::npos) throw CommandFailed("not FROM|TO");
  const std::string from = arguments.substr(0, bar), to = arguments.substr(bar + 1);
  if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
    throw CommandFailed("cannot copy, error " + std::to_string(GetLastError()));
  emit("copied from=" + e2e::quote(from) + " to=" + e2e::quote(to));
}

void command_unset(const std::string& name) {
  if (name.empty()) throw CommandFailed("no name");
  SetEnvironmentVariableA(name.c_str(), nullptr);
  emit("env name=" + e2e::quote(name) + " unset=1");
}

void command_wait_gone(double seconds) {
  if (!current) throw CommandFailed("no current window");
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (IsWindow(current) && IsWindowVisible(current)) {
    if (GetTickCount64() >= deadline) throw CommandFailed("the window is still open");
    Sleep(kPollMs);
  }
  emit("gone hwnd=" + handle_text(current));
  current = nullptr;
}

void report_exit() {
  emit("exit code=" + std::to_string(exit_code_of_child()));
}

void command_wait_exit(double seconds) {
  require_child();
  DWORD limit = static_cast<DWORD>(seconds * 1000);
  if (WaitForSingleObject(child.hProcess, limit) != WAIT_OBJECT_0) {
    throw CommandFailed("the program is still running after " + seconds_text(seconds) +
                        "; visible windows: " + visible_windows_summary());
  }
  report_exit();
}

void command_answer_boxes(const std::string& arguments) {
  std::string limit, button;
  split_word(arguments, limit, button);
  const double seconds = seconds_argument(limit, kDefaultWait);
  if (button.empty()) throw CommandFailed("no button to press");
  require_child();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if (!child_running()) return report_exit();
    for (HWND w : windows_of_child()) {
      if (answered.count(w) == 0 && is_box(w)) {
        current = w;
        command_read();
        command_press(button);
      }
    }
    if (GetTickCount64() >= deadline) {
      throw CommandFailed("the program is still running after " + seconds_text(seconds) +
                          "; visible windows: " + visible_windows_summary());
    }
    Sleep(kPollMs);
  }
}

void command_start(const std::string& command_line) {
  if (child_running()) throw CommandFailed("a program is already running");
  if (command_line.empty()) throw CommandFailed("no command line");
  if (child_started) {
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
  }
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  child = PROCESS_INFORMATION{};
  child_started = false;
  current = nullptr;
  answered.clear();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &child)) {
    throw CommandFailed("cannot start " + e2e::quote(command_line) + " (error " +
                        std::to_string(GetLastError()) + ")");
  }
  child_started = true;
  emit("started pid=" + std::to_string(child.dwProcessId));
}

void run_command(const std::string& line) {
  std::string name, rest;
  split_word(line, name, rest);
  if (name == "start") {
    command_start(rest);
  } else if (name == "wait-box") {
    wait_for_window("message box", seconds_argument(rest, kDefaultWait), is_box);
  } else if (name == "wait-dialog") {
    wait_for_window("dialog", seconds_argument(rest, kDefaultWait), is_dialog);
  } else if (name == "wait-window") {
    wait_for_window("window", seconds_argument(rest, kDefaultWait), [](HWND) { return true; });
  } else if (name == "wait-owned") {
    command_wait_owned(seconds_argument(rest, kDefaultWait));
  } else if (name == "wait-shown") {
    command_wait_control(rest, false);
  } else if (name == "wait-enabled") {
    command_wait_control(rest, true);
  } else if (name == "click-close") {
    command_click_close();
  } else if (name == "click") {
    command_click(rest);
  } else if (name == "key") {
    command_key(rest);
  } else if (name == "type") {
    command_type(rest);
  } else if (name == "snap-screen") {
    command_snap_screen(rest);
  } else if (name == "set") {
    command_set(rest);
  } else if (name == "copy") {
    command_copy(rest);
  } else if (name == "unset") {
    command_unset(rest);
  } else if (name == "clock") {
    emit("clock ms=" + std::to_string(GetTickCount64() - driver_started));
  } else if (name == "read") {
    command_read();
  } else if (name == "controls") {
    command_controls();
  } else if (name == "press") {
    command_press(rest);
  } else if (name == "set-text") {
    command_set_text(rest);
  } else if (name == "set-check") {
    command_set_check(rest);
  } else if (name == "snap") {
    command_snap(rest, false);
  } else if (name == "snap-now") {
    command_snap(rest, true);
  } else if (name == "wait-gone") {
    command_wait_gone(seconds_argument(rest, kDefaultWait));
  } else if (name == "wait-exit") {
    command_wait_exit(seconds_argument(rest, kDefaultWait));
  } else if (name == "answer-boxes") {
    command_answer_boxes(rest);
  } else if (name == "sleep") {
    Sleep(static_cast<DWORD>(seconds_argument(rest, 0) * 1000));
  } else {
    throw CommandFailed("unknown command");
  }
}

// Leaves nothing behind: a program the script did not see to its end is terminated.
void finish() {
  if (child_running()) {
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    emit("killed pid=" + std::to_string(child.dwProcessId));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Binary mode: the host reads "\n"-separated lines, and texts are already escaped.
  _setmode(_fileno(stdout), _O_BINARY);
  driver_started = GetTickCount64();
  std::vector<std::string> script;
  if (argc > 1) {
    script.assign(argv + 1, argv + argc);
  } else {
    for (std::string line; std::getline(std::cin, line);) script.push_back(line);
  }
  int status = 0;
  for (std::string line : script) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    try {
      run_command(line);
    } catch (const CommandFailed& e) {
      std::string name, rest;
      split_word(line, name, rest);
      emit("error " + name + ": " + e.what());
      status = 1;
      break;
    }
  }
  finish();
  return status;
}
