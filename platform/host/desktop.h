// The simulated desktop's control panel: what tests script, switch and read back.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace desktop {

// Starts a fresh desktop: no boxes scripted or recorded, no failures armed, counters at zero.
// Blocks still allocated stay valid, so a test may reset between two halves of one run.
void reset();

// Every complaint of the desktop (an unexpected box, a scripted box that never came, a block
// freed twice) goes here; tests install a reporter that fails the running test.
using Reporter = void (*)(const std::string& complaint);
void set_reporter(Reporter reporter);
void complain(const std::string& complaint);

// ---- Message boxes ----
struct Box {
  HWND owner;
  std::string caption;
  std::string text;
  UINT type;
  int answer;
};

// Scripts the next box: its text must contain `text_part` (empty: any text) and the box
// returns `answer`. Boxes are matched in the order they were scripted.
void expect_box(int answer, const std::string& text_part = "");
// Boxes scripted but not shown yet.
size_t boxes_pending();
// Every box shown since reset, answered or not.
const std::vector<Box>& boxes();

// ---- A program's own answers ----
// For a tool that runs the program for its user rather than for a test: with an answerer
// installed, every box takes its answer from it instead of from the script (and is recorded as
// before). The watchers hear of each file that _lcreat creates or truncates, and of each look the
// program takes into its message queue (PeekMessageA). reset() removes all three.
using BoxAnswerer = std::function<int(const Box& box)>;
using FileWatcher =
    std::function<void(const std::string& windows_path, const std::string& host_path)>;
using PumpWatcher = std::function<void()>;
void answer_boxes(BoxAnswerer answerer);
void watch_created_files(FileWatcher watcher);
void watch_message_pump(PumpWatcher watcher);
// For a tool that knows from the archive how much the program writes to each file it creates:
// the most bytes it will write to the file that _lcreat is creating, which an intact entry
// writes exactly; -1 when that is not known. A file's writes are then held up to that many
// bytes in large blocks; the write that fills a block or reaches that size writes what is held
// and answers for it. reset() removes it.
using SizeForecast = std::function<long long(const char* windows_path)>;
void forecast_file_sizes(SizeForecast forecast);
// Held writes that the file system refuses when the program sets the file's time (the handle is
// still open then) or closes it (the handle is closed and forgotten by then): fewer bytes came
// than forecast and the disk filled meanwhile. The program looks at neither answer, so the
// handler tells it as the failing write would have; it may unwind with longjmp, since nothing
// in the desktop's frames has a destructor when it is called. Without one, the desktop
// complains. reset() removes it.
using LostWriteHandler = void (*)(HFILE file, bool still_open);
void on_lost_write(LostWriteHandler handler);
// For a tool that counts what the program writes: told of every piece written to a file that
// _lcreat made, as much as the write answers for, whether output is discarded or not. A plain
// function, called for every piece; reset() removes it.
using WriteCounter = void (*)(unsigned bytes);
void count_file_writes(WriteCounter counter);

// ---- Failure switches ----
// A kind of call that a test can make fail. Later subsystems add kinds here.
enum class Call {
  allocation,         // LocalAlloc, GlobalAlloc
  read,               // _lread: the failing call returns -1
  write,              // _lwrite: the failing call returns -1
  create_directory,   // CreateDirectoryA
  open,               // _lopen, _lcreat
  dialog,             // DialogBoxIndirectParamA cannot create its dialog and returns -1
  timer,              // SetTimer returns 0
  font,               // CreateFontIndirectA returns null
  text_extent,        // GetTextExtentPoint32A returns FALSE
  shell_allocator,    // SHGetMalloc fails and gives no allocator
  path_from_id_list,  // SHGetPathFromIDListA fails and leaves an empty path
  count_              // keep last
};

// The nth call of `kind` from now (1 = the next one) fails; 0 disarms.
void fail_call(Call kind, int nth);
// Calls of `kind` made since reset.
int calls_made(Call kind);
// True when the armed failure of `kind` has been spent; used by the implementations.
bool call_fails(Call kind);

// ---- Memory ----
// Blocks handed out by the local and global heaps and not yet freed.
size_t live_blocks();

// ---- Files ----
// Windows paths reach host folders through drive letters and one folder for UNC paths. As under
// Wine, Z: is the host's root until a test maps it elsewhere; other letters have no drive.
// Paths are normalised as Windows does it ("." and ".." resolved, never above the root, trailing
// dots and blanks of a component dropped) before they are mapped. As on Windows, a path that
// ends in a separator names no file (FindFirstFileA finds nothing, the opens fail), a file path
// of more than 259 characters and a folder path of more than 247 are refused, and a symbolic
// link counts as the name it is, whether its target exists or lies elsewhere.
//
// Names are the program's bytes in the ANSI code page (set_code_page). As under Wine, each call
// reads a name as Unicode (MultiByteToWideChar) before it takes the path apart, and the host file
// is named by the UTF-8 of that: "caf\xE9.txt" under code page 1252 is the host's "café.txt". A
// name going back to the program (FindFirstFileA, GetFullPathNameA, GetCurrentDirectoryA,
// GetModuleFileNameA, the folder browser, a volume label) is written in the code page, a
// character that it lacks as '?' (Windows and Wine write some of those as a look-alike, "Ā" as
// "A"; the desktop has no table of them). Names are matched without regard to case by each
// character's capital in Unicode, whatever the code page, and the path limits count UTF-16
// units. The Windows paths and labels that the functions below take are ANSI text in the code
// page in force when they are called; host folders are the host's own paths, and a
// .windows-label file holds UTF-8.
void map_drive(char letter, const std::string& host_folder, UINT type = DRIVE_FIXED,
               const std::string& label = "");
void unmap_drive(char letter);
// The medium of a removable drive, which a test swaps while a disk prompt is up: put in, it is
// the files of `host_folder` with `label` (or, when that is empty, the folder's .windows-label);
// taken out, the drive keeps its letter and type, its volume query fails and no path on it
// reaches a file, as with a floppy drive without a disk.
void insert_medium(char letter, const std::string& host_folder, const std::string& label = "");
void eject_medium(char letter);
// \\server\share\rest lives at <host_folder>/server/share/rest.
void map_unc_root(const std::string& host_folder);
// The host path a Windows path reaches; empty when it reaches no drive.
std::string host_path(const std::string& windows_path);
// Writes fail once this many more bytes have been written in all (disk full); -1 = no limit.
void set_disk_space(long long bytes);
// Handles opened by _lopen/_lcreat and not yet closed.
size_t open_files();
// The devices (CON, NUL, COM1, ...) that _lopen or _lcreat was asked to open since reset, by the
// name as written. A last component that is a device name reaches the device, as on Windows:
// NUL opens (writes go nowhere), the others fail, since the desktop has no console for a GUI
// program and no ports. FindFirstFileA finds a device, CreateDirectoryA cannot make one.
const std::vector<std::string>& devices_opened();
// A file whose host mode has no write bit carries the read-only attribute, as under Wine: _lcreat
// refuses it, as Windows does, and a folder without a write bit takes no new file or folder, as
// Wine is refused it for any user but root. The desktop refuses them to root too, so that a test
// run as root sees what a user sees.
// For a tool's test run: _lcreat opens nothing on the disk (the handle writes nowhere, the file
// is still reported to the watcher) and CreateDirectoryA makes nothing. Both still answer as
// Windows would, and FindFirstFileA finds what they made: a folder cannot be made where a name
// is or a file where a folder is, nor either in a folder that is not there or below a file.
void discard_output(bool discard);
// For a tool that writes nothing through symbolic links: below `host_folder` (empty: nowhere),
// every path is reached from a descriptor of that folder without following a link, whatever
// another process swaps meanwhile. A link on the way fails the call (a lookup finds nothing
// through it) and is kept for link_refused(), and so is one where _lcreat, _lopen or
// CreateDirectoryA would open or make the last name; from then on nothing more is created or
// opened for writing below the folder. FindFirstFileA still describes a last name that is a link
// as what it names. Windows itself follows links.
void refuse_links_below(const std::string& host_folder);
const std::string& link_refused();
// Named streams ("name:stream") as an NTFS volume keeps them, on a drive that a test says has
// them; on every other drive, as on FAT, a name with a colon is refused. (Wine on a host folder
// instead makes an ordinary file called "name:stream", and says in the volume's flags that it
// keeps no streams.) The streams live in memory until reset_files.
void set_named_streams(char letter, bool kept);
// A file's stream, written or read by a test; the file is made, empty, when it does not exist.
void write_stream(const std::string& windows_path, const std::string& stream,
                  const std::string& data);
// Its content, or false when the file has no such stream.
bool read_stream(const std::string& windows_path, const std::string& stream, std::string& data);
// The names of the streams a file has, in order, in UTF-8 with one case for each: ASCII letters
// small, others capital.
std::vector<std::string> stream_names(const std::string& windows_path);

// ---- Process ----
void set_module_path(const std::string& windows_path);
void set_command_line(const std::string& line);
void set_version(DWORD get_version_result);
void set_code_page(UINT ansi_code_page);
void set_environment(const std::string& name, const std::string& value);
void clear_environment(const std::string& name);
// Whether LoadLibraryA finds the shell library, and whether its three entry points exist.
void set_shell_library(bool present, bool with_entry_points = true);
// Which of SHBrowseForFolder, SHGetMalloc and SHGetPathFromIDList GetProcAddress finds.
void set_shell_entry_points(bool browse_for_folder, bool get_malloc, bool get_path_from_id_list);
// What GetWindowsDirectoryA gives; "C:\WINDOWS" after reset.
void set_windows_folder(const std::string& windows_path);
// Every name given to LoadLibraryA since reset, in order.
const std::vector<std::string>& libraries_loaded();
// The flags given to SetDefaultDllDirectories, or 0 when it was not called.
DWORD default_dll_directories();
UINT error_mode();

// ---- Registry ----
// Keys below a root, named with backslashes and matched without regard to case; each has a
// default value, empty unless set. Setting a key makes its parents too.
void set_registry_value(HKEY root, const std::string& key, const std::string& value);
void set_registry_key(HKEY root, const std::string& key);     // a key without a default value
void remove_registry_key(HKEY root, const std::string& key);  // and the keys below it

// ---- Keyboard ----
// A key held down for GetKeyState (VK_SHIFT and the like), until released or reset.
void hold_key(UINT virtual_key, bool down = true);

// ---- Starting programs ----
struct Launch {
  std::string command_line;
  UINT show;
  UINT result;  // what WinExec returned
};
// What WinExec returns from now on: 33 (started) after reset; 31 or below is a failure.
void set_launch_result(UINT result);
const std::vector<Launch>& launches();  // every WinExec since reset

// ---- The shell's folder browser ----
// Every SHBrowseForFolderA call, as its BROWSEINFOA stood.
struct Browse {
  HWND owner;
  bool has_root;            // pidlRoot was set
  bool has_display_buffer;  // pszDisplayName was set
  std::string title;
  UINT flags;
  bool has_callback;
  LPARAM parameter;
};
// Scripts the next browse: the user picks this Windows folder (its item list converts back to
// it), or cancels. Browses are answered in order; one that nobody scripted complains and cancels.
void expect_browse(const std::string& windows_folder);
void expect_browse_cancel();
size_t browses_pending();
const std::vector<Browse>& browses();
// Blocks of the shell's allocator (item lists) not yet freed, and references to the allocator
// handed out (SHGetMalloc, AddRef) less those released: 0 when the program gave back each one,
// below 0 when it released too often (harmless on Windows). reset() forgets both.
size_t shell_blocks_live();
int shell_allocator_references();

// ---- Windows ----
// One thread, one queue. A window's record stays readable after the window is destroyed, until
// reset; handles are never used twice, so a stale one is never taken for a new window.

// The screen that dialogs are centred on, and the dots per inch that fonts are measured in.
void set_screen(int width, int height);  // 1024 x 768 after reset
void set_dpi(int dots_per_inch);         // 96 after reset

// A message as a window's procedure received it.
struct Message {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool posted;  // came out of the queue through DispatchMessageA, not from SendMessageA
};

struct Window {
  HWND handle = nullptr;
  std::string class_name;  // as registered ("Button", "Meter"); "#32770" for dialogs and boxes
  HWND parent = nullptr;   // a child's parent
  HWND owner = nullptr;    // a top-level window's owner
  int id = 0;
  std::string text;  // the title of a top-level window
  DWORD style = 0;
  DWORD extended_style = 0;  // a dialog's controls: WS_EX_NOPARENTNOTIFY, and WS_EX_CLIENTEDGE
                             // for a WS_BORDER under DS_3DLOOK
  RECT placed{};             // in the parent's client area for a child, on the screen otherwise
  HFONT font = nullptr;      // what WM_SETFONT left with a dialog or a predefined control
  int check = 0;             // a button's check state
  UINT text_limit = 0;       // an edit control's limit on typed text
  bool message_box = false;
  bool ended = false;       // a dialog that EndDialog has ended
  intptr_t end_result = 0;  // and the result it gave
  bool destroyed = false;
  bool needs_paint = false;       // invalidated and not painted since
  int invalidations = 0;          // InvalidateRect calls that named this window
  int erasing_invalidations = 0;  // those of them that asked for the background to be erased
  std::vector<Message> messages;  // every message its procedure received, oldest first

  // Its own WS_VISIBLE; IsWindowVisible also asks the parents.
  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
  std::vector<Message> received(UINT message) const;
};

// The record of a window; a handle that never was a window gets a complaint and an empty record.
const Window& window(HWND handle);
// Dialogs created since reset (message boxes aside), oldest first.
std::vector<HWND> dialogs();
// The newest dialog whose title contains `title_part`; complains and gives null when none has.
HWND dialog(const std::string& title_part = "");
// The newest child of `dialog` with this id, destroyed or not; complains and gives null if none.
HWND control(HWND dialog, int id);
// A modeless dialog, made as DialogBoxIndirectParamA makes its own but without a modal loop, for
// tests that drive a dialog procedure or a message pump themselves; null for a refused template.
HWND open_dialog(const void* dialog_template, DLGPROC procedure, LPARAM parameter = 0,
                 HWND owner = nullptr);
// Any window of a registered or predefined class; `placed` as in Window. Null when creation
// fails (an unknown class complains).
HWND open_window(const std::string& class_name, const std::string& text, DWORD style,
                 HWND parent = nullptr, int id = 0, RECT placed = {0, 0, 120, 40});
HWND focus();
HWND active_window();
HWND foreground_window();
// The cursor last given to SetCursor; the arrow after reset.
HCURSOR current_cursor();

// Input, posted to the queue as the system would post it. A click is WM_LBUTTONDOWN and
// WM_LBUTTONUP at the middle of the window; a button acts on it when the button's procedure
// gets the release, as the modal loop dispatches it. Input for a disabled or hidden child goes
// to its parent instead, and input for a disabled top-level window (the owner of a modal dialog
// or of a message box) is dropped.
void click(HWND window);
void move_mouse(HWND window);
// WM_KEYDOWN, then WM_CHAR when `character` is not 0, then WM_KEYUP (bit 31 of lParam set).
// Keys come translated already, so TranslateMessage adds nothing.
void press_key(HWND window, UINT virtual_key, char character = 0);
// A key as the keyboard sends it: to the window with the focus as press_key does, or, when no
// window has the focus, to the active window as WM_SYSKEYDOWN, WM_SYSCHAR and WM_SYSKEYUP, as
// Windows and Wine send it (a dialog takes those for menu keys and asks nothing).
void keyboard_key(UINT virtual_key, char character = 0);
// Presses a key for each character. A window without the focus is first clicked into (an edit
// field then has its caret after its text); one with the focus takes the keys as it stands, so
// the text that a dialog selected when it gave an edit field the focus is typed over.
void type_text(HWND window, const std::string& text);
// The close box of the title bar: WM_NCLBUTTONDOWN with HTCLOSE; a dialog turns it into
// WM_CLOSE and that into WM_COMMAND IDCANCEL.
void click_close_box(HWND window);
// Posted messages that nobody has taken yet, oldest first.
const std::deque<MSG>& queue();

// The virtual clock, in milliseconds since reset. Advancing it makes every due timer tick: a
// ticking timer hands out one WM_TIMER (after posted messages and paints), however often it
// came due meanwhile, and a killed timer's tick is gone with it.
DWORD clock();
void advance_clock(DWORD milliseconds);
struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  DWORD due;
  bool ticking;
};
std::vector<Timer> timers();

// The script: steps (add_step) that the desktop takes, strictly in order, when the program
// waits. A step waits for one of three moments:
// - dialog_idle: a modal dialog's loop has nothing left to do. An idle modal loop with no step
//   for it complains and ends its dialog with 0, so that no test hangs;
// - pumping: the program's own PeekMessageA finds nothing to hand out (a step can post input
//   there, which that same call then returns);
// - box_up: a message box is on screen, before it takes its scripted answer. While it is up,
//   the box's own loop hands out paints and timer ticks, and GetLastActivePopup of its owner
//   gives the box; other messages stay queued.
// Steps act on the dialog in front: the innermost modal dialog, else the newest live dialog.
enum class Moment { dialog_idle, pumping, box_up };
struct Step {
  std::string what;  // names the step in complaints
  std::function<void(HWND dialog)> action;
  Moment moment = Moment::dialog_idle;
  std::string dialog_title;  // when set, the dialog in front must have a title containing it

  Step& in_pump() { return at(Moment::pumping); }
  Step& in_box() { return at(Moment::box_up); }
  Step& for_dialog(const std::string& title_part) {
    dialog_title = title_part;
    return *this;
  }
  Step& at(Moment m) {
    moment = m;
    return *this;
  }
};
Step press(int id);                          // click the control
Step type(int id, const std::string& text);  // type into the control, which takes the focus
Step key(UINT virtual_key);  // keyboard_key, e.g. VK_RETURN or VK_ESCAPE; with the focus in
                             // another window, to the dialog
Step close_box();
Step wait(DWORD milliseconds);  // advance the clock
Step act(const std::string& what, std::function<void(HWND dialog)> action);
void add_step(const Step& step);
size_t steps_pending();

// ---- Painting ----
// Every call of the program's painting, in order. Text is measured in a fixed cell per character:
// a font of character height h (-lfHeight, or lfHeight - 2 when positive, 11 when 0) has the cell
// that Wine's "MS Sans Serif" has at that height for h from 6 to 20 (8: 5 x 9, 11: 7 x 13, 12:
// 7 x 14), else (h + 3) / 2 wide and h + h / 5 high. A dialog's units come from its font's cell,
// so dialogs get Wine's sizes.
struct Drawing {
  std::string call;  // the function's name, e.g. "ExtTextOutA"
  HDC dc = nullptr;
  HWND window = nullptr;     // the window of a paint context; null for CreateDCA's
  int x = 0, y = 0;          // ExtTextOutA
  UINT options = 0;          // ExtTextOutA
  RECT rect{};               // ExtTextOutA's clipping rectangle, BeginPaint's paint rectangle
  std::string text;          // ExtTextOutA's and GetTextExtentPoint32A's text, CreateDCA's driver
  DWORD value = 0;           // a colour, an alignment or a GetDeviceCaps index
  HGDIOBJ object = nullptr;  // what SelectObject or DeleteObject got, or CreateFontIndirectA made
  LOGFONTA font{};           // CreateFontIndirectA's logical font
  intptr_t result = 0;       // what the call returned
};
const std::vector<Drawing>& drawings();
// The drawings on one window's paint contexts.
std::vector<Drawing> drawings_of(HWND window);
// Fonts and device contexts that the program created and has not deleted.
size_t live_gdi_objects();

}  // namespace desktop
