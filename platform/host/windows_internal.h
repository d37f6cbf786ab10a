// What the windows, dialogs, controls, input and painting of the simulated desktop share.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/win32.h"

namespace desktop {

struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  int window_bytes = 0;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// What a test may read lives in Window; the rest is the desktop's own.
struct WindowRecord : Window {
  WNDPROC procedure = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<BYTE> extra;
  bool erase_pending = false;
  bool pressed = false;          // a button between the press and the release of a click
  size_t anchor = 0, caret = 0;  // an edit control's selection runs between the two
  bool is_dialog = false;
  DLGPROC dialog_procedure = nullptr;
  HFONT template_font = nullptr;  // made from the template, released with the dialog
  int default_id = 0;             // 0 until DM_SETDEFID
  bool disabled_owner = false;    // a modal window that must enable its owner again
  HWND owner_focus = nullptr;     // a modal window: what had the focus in its owner before it
};

// The desktop's windows, queue, timers, clock, activation and screen, shared by the files of the
// windows area.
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

Desktop& state();

// The title bar's height, as Wine's default metrics have it.
const LONG kCaptionHeight = 19;

// Handles of the system's cursors: this base plus the cursor's resource number.
const uintptr_t kSystemCursorBase = 0x70000;

// Visible itself and through all its parents.
bool truly_visible(const WindowRecord& window);
// Sends WM_PAINT and checks that the procedure painted.
void paint_now(HWND window, bool posted);
// Paints the window and its children that need it.
void update_tree(HWND window);

// Records by handle: any record, or only a window that still exists.
WindowRecord* find_window(HWND handle);
WindowRecord* live_window(HWND handle);
std::vector<WindowRecord*> live_children(HWND parent);
bool is_descendant(HWND window, HWND ancestor);
HWND top_level_of(HWND window);

// Case-insensitive, over registered and predefined classes.
const WindowClass* find_class(const std::string& name);
// Creates the window and sends it WM_NCCREATE and WM_CREATE; null for an unknown class or when
// the procedure refuses. `relative` is the parent for WS_CHILD, the owner otherwise.
HWND make_window(const std::string& class_name, const std::string& text, DWORD style, HWND relative,
                 int id, RECT placed, LPVOID create_parameters = nullptr,
                 HINSTANCE instance = nullptr, DWORD extended_style = 0);

LRESULT deliver(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool posted);
void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The next message of the queue, else a paint, else a timer tick; `queued` false skips the
// queue, as a message box's loop does.
bool next_message(MSG& message, HWND filter, UINT first, UINT last, bool remove,
                  bool queued = true);
// For any modal loop of the desktop's own: dispatch a paint and check that it was painted.
LRESULT dispatch(const MSG& message);

void mark_invalid(WindowRecord& window, bool erase);
void validate(WindowRecord& window);
void set_focus(HWND window);
void set_active(HWND window);

// Geometry: the frame a style draws around the client area, and where things lie on screen.
RECT frame_of(const WindowRecord& window);
// DS_MODALFRAME shares its bit with styles of other classes, so it counts only for dialogs.
RECT frame_for(DWORD style, bool is_dialog, DWORD extended_style = 0);
POINT client_origin(const WindowRecord& window);
SIZE client_size(const WindowRecord& window);
int mul_div(int number, int numerator, int denominator);

int screen_width();
int screen_height();
int dots_per_inch();
DWORD now();
void set_mouse(POINT screen_point);

// The predefined controls and the dialog window.
LRESULT CALLBACK button_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK edit_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK static_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK dialog_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The dialog manager's part of a modal loop: Enter and Escape; true when it took the message.
bool dialog_message(HWND dialog, const MSG& message);
HWND dialog_in_front();
void reset_dialogs();

// A parsed in-memory dialog template.
struct ControlTemplate {
  DWORD style = 0;
  DWORD extended_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::string class_name;
  std::string text;
  const BYTE* creation_data = nullptr;  // with its size word in front, as WM_CREATE passes it
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD extended_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string class_name;  // empty for the default dialog class
  std::string title;
  bool has_font = false;
  WORD point_size = 0;
  std::string face;
  std::vector<ControlTemplate> controls;
};

// Reads a template held in at most `limit` bytes; false, with the reason, for one that is
// malformed or asks for what the desktop does not offer.
bool parse_dialog_template(const BYTE* bytes, size_t limit, DialogTemplate& parsed,
                           std::string& error);

// The script: the next step, if any, and taking it when it waits for `moment`.
const Step* next_step();
bool take_step(Moment moment);
void reset_script();

// Fonts that the desktop itself makes (dialog fonts), and the metric of every font.
HFONT make_desktop_font(LONG height, const std::string& face);
void release_desktop_font(HFONT font);
SIZE character_cell(HFONT font);  // average character width and line height
void reset_painting();

}  // namespace desktop
