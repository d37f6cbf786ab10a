// The one door to the operating system: the real Win32 API on Windows, our own subset elsewhere.
#pragma once

#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// The folder browser's types and the shell's allocator, which the lean set leaves out.
#include <shlobj.h>

// GCC's own non-local jump keeps the stub free of the C runtime's setjmp, which lives in msvcrt.
// It can only carry the value 1, so the unwind code travels beside it (startup/abort_point.h).
typedef void* PLATFORM_JUMP_BUFFER[5];
// Both jumps stay macros because the jump point belongs to the frame that sets it. A wrapper
// function would have returned, and its frame would be gone, before the jump came.
#define PLATFORM_SETJMP(buffer) __builtin_setjmp(buffer)
#define PLATFORM_LONGJMP(buffer) __builtin_longjmp(buffer, 1)

#else  // the simulated desktop of platform/host

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

// An array type, as on the Windows side: a buffer passed to a function goes as a pointer to the
// caller's own, and it cannot be assigned or returned by value.
typedef jmp_buf PLATFORM_JUMP_BUFFER;
#define PLATFORM_SETJMP(buffer) setjmp(buffer)
// Passes 1 because the Windows form can carry no other value, so code at the jump point sees the
// same result on both sides.
#define PLATFORM_LONGJMP(buffer) longjmp(buffer, 1)

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits rather than unsigned long, which is 64 bits on 64-bit Linux and would change
// the layout of every structure below that holds one.
typedef uint32_t DWORD;
// The sign must sit in bit 31: HRESULT is built on this type, and FAILED works by finding a
// negative number.
typedef int32_t LONG;
// At 16 bits the top bit is the sign, so GetKeyState(key) < 0 asks whether the key is down.
typedef int16_t SHORT;
typedef LONG* PLONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
// 16 bits as on Windows, where the host's wchar_t usually has 32, so the host's wide literals and
// functions do not fit it.
typedef uint16_t WCHAR;
// As wide as a pointer, like LPARAM and LRESULT, because messages carry handles and addresses in
// them. Passing one through a DWORD would cut it on a 64-bit host.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t SIZE_T;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;

typedef void* HANDLE;
// The same type as HGLOBAL, so the compiler does not notice a block from one allocator handed to
// the other's free call.
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;
// Points to a structure that is left undefined. Each such handle is thus a type of its own, and
// passing an HFONT for an HWND does not compile.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// A plain int, unlike HANDLE, so handing one of these to SetFileTime takes an explicit cast,
// widened through intptr_t.
typedef int HFILE;

#define HFILE_ERROR ((HFILE)-1)

#define TRUE 1
#define FALSE 0

// Memory
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
// 0x0002 | 0x0040 = 0x0042. A moveable block's handle is not its address, so GlobalLock has to
// supply that; a GPTR block needs no lock.
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL block);
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL block);
BOOL WINAPI GlobalUnlock(HGLOBAL block);
HGLOBAL WINAPI GlobalHandle(LPCVOID memory);
HGLOBAL WINAPI GlobalFree(HGLOBAL block);

// Message boxes
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
// The type packs fields side by side: buttons in the lowest hex digit, the icon in the next, the
// default button in the third. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124. Icons are
// numbers, not flags: 0x30 contains the bits of both 0x10 and 0x20, so compare the whole digit.
#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONERROR MB_ICONHAND
#define MB_DEFBUTTON2 0x00000100
#define MB_TASKMODAL 0x00002000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Files
#define MAX_PATH 260
// Zero, so it cannot be tested with &. Reading is the absence of the two write values, and the
// sharing modes combine with it in the next hex digit.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Not null, so a failed FindFirstFileA passes a plain truth test and has to be compared with this.
// Going through intptr_t widens -1 to a full pointer of ones.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define FILE_ATTRIBUTE_READONLY 0x0001
#define FILE_ATTRIBUTE_DIRECTORY 0x0010
#define FILE_ATTRIBUTE_ARCHIVE 0x0020
#define FILE_ATTRIBUTE_NORMAL 0x0080
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define FILE_NAMED_STREAMS 0x00040000

// Two halves of one 64-bit count, aligned to 4 bytes only. Join them as high << 32 | low rather
// than reading the structure through a 64-bit pointer.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// For a name that exists only as unwritten output, find_unwritten clears the whole record and
// fills in just the attributes and cFileName, so times and sizes read as zero there.
typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  // find_unwritten copies at most MAX_PATH - 1 = 259 bytes into the cleared record, which leaves
  // the last byte as the terminating zero.
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

HFILE WINAPI _lopen(LPCSTR path, int mode);
HFILE WINAPI _lcreat(LPCSTR path, int attributes);
// The result is unsigned, so a failure arrives as (UINT)HFILE_ERROR, 0xFFFFFFFF. A test for less
// than zero does not catch it.
UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count);
UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
HFILE WINAPI _lclose(HFILE file);
HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA found);
BOOL WINAPI FindClose(HANDLE search);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
UINT WINAPI GetDriveTypeA(LPCSTR root);
BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, LPDWORD serial,
                                  LPDWORD component_length, LPDWORD flags, LPSTR file_system,
                                  DWORD file_system_size);
BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME file_time);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                        const FILETIME* write);
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* file_part);

// Process and system
typedef intptr_t(WINAPI* FARPROC)();
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
LPSTR WINAPI GetCommandLineA();
// The compiler may drop whatever follows a call, so an implementation has to leave by a jump or by
// ending the process; returning is undefined behaviour.
[[noreturn]] void WINAPI ExitProcess(UINT code);
DWORD WINAPI GetVersion();
// The string calls ask this for each byte they cannot settle as ASCII: 1252 adds the accented
// letters to case changes, and 932, 936, 949 and 950 give CharNextA its lead bytes.
UINT WINAPI GetACP();
UINT WINAPI SetErrorMode(UINT mode);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
// The result's type takes no parameters, so cast it to the routine's real signature before calling
// it.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// Above 31 when the program started; otherwise 0 (no memory) or one of the file errors below.
UINT WINAPI WinExec(LPCSTR command_line, UINT show);

// Errors
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

// Registry
typedef struct HKEY__* HKEY;
// The int32_t step makes the number negative, and intptr_t then extends the sign: on a 64-bit host
// the key is 0xFFFFFFFF80000000. Without that step the upper half would be zero and differ from
// the value on 64-bit Windows.
#define HKEY_CLASSES_ROOT ((HKEY)(intptr_t)(int32_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(intptr_t)(int32_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(intptr_t)(int32_t)0x80000002u)

// The default value of `sub_key` (the key itself when null or empty); `size` is the buffer's size
// in bytes on entry and the value's, its zero included, on return.
LONG WINAPI RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR value, PLONG size);

// Keyboard
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12

// The top bit is set while the key is down.
SHORT WINAPI GetKeyState(int virtual_key);

// Strings
int WINAPI lstrlenA(LPCSTR text);
// Copies until the source's zero with no limit, so the destination must hold the whole text and
// its zero, and the two must not overlap.
LPSTR WINAPI lstrcpyA(LPSTR to, LPCSTR from);
// The size counts the terminating zero: "desktop" with size 5 gives "desk". A size of zero or less
// writes nothing, not even a terminator.
LPSTR WINAPI lstrcpynA(LPSTR to, LPCSTR from, int size);
LPSTR WINAPI lstrcatA(LPSTR to, LPCSTR from);
// "co-op" against "coop" is equal in the first pass, which skips marks; it has one mark more, so
// the result is 1. With equal counts a second pass compares the marks too: "co-op" against "coo-p"
// meets '-' against 'o' and gives -1.
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);
// Without WINAPI because a variadic callee cannot clear the stack itself. Allow 1,024 bytes for
// the buffer: a longer text is cut to 1,023 characters and reported as 1,024. Zero padding goes
// behind a minus sign, so "%05d" of -42 gives "-0042"; a precision cuts strings, so "%.3s" of
// "desktop" gives "des".
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
// At the terminating zero it returns the same pointer, so loops must test for the zero. A lead
// byte right before the zero counts as one byte, which keeps the step from passing the end.
LPSTR WINAPI CharNextA(LPCSTR text);
// Changes the text in place up to its zero, so it needs a writable string. Byte 0xE9 becomes 0xC9
// on code page 1252 and stays as it is on others.
LPSTR WINAPI CharUpperA(LPSTR text);
// Converts exactly `length` bytes: a zero does not stop it, and it adds none, so include the
// terminator in the count. Byte 0x81 becomes 0xFC; bytes below 0x80 stay.
BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length);

// Windows and dialogs (the start-up sequence's share; the windows part of the desktop adds more)
typedef struct HFONT__* HFONT;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;
typedef intptr_t(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Untyped because a template is a run of variable-length parts; parse_dialog_template reads it as
// bytes.
typedef const void* LPCDLGTEMPLATEA;

// Makes a pointer whose value is the number itself, below 0x10000. It points to no text, so a
// routine that accepts both must check the value before reading through it.
#define MAKEINTRESOURCEA(id) ((LPSTR)(uintptr_t)(WORD)(id))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111

// Counts the terminating zero, which leaves 31 characters for a face name.
#define LF_FACESIZE 32
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 16
#define PROOF_QUALITY 2
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
intptr_t WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template,
                                        HWND owner, DLGPROC procedure, LPARAM init_parameter);
BOOL WINAPI EndDialog(HWND dialog, intptr_t result);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);

// Windows and dialogs
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef struct HMENU__* HMENU;
typedef struct HBRUSH__* HBRUSH;
typedef struct HDC__* HDC;

// The same type as DLGPROC here, so the compiler cannot tell a swap. The results differ in
// meaning: this returns the message's result, a dialog procedure mostly whether it handled the
// message.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#ifndef LOWORD
// The half comes back unsigned: a coordinate of -5 packed by MAKELPARAM reads as 65531 until it is
// cast to short.
#define LOWORD(value) ((WORD)((uintptr_t)(value)&0xFFFF))
#endif
#ifndef HIWORD
#define HIWORD(value) ((WORD)(((uintptr_t)(value) >> 16) & 0xFFFF))
#endif
#ifndef MAKELONG
// The WORD casts keep a negative low half from filling the high one with ones, and the DWORD cast
// keeps the shift out of int's sign bit. MAKELONG(5, 1) is 0x00010005.
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | ((DWORD)((WORD)(high))) << 16))
#endif
// The DWORD step stops the sign of the LONG from spreading: a high half of 0x8000 gives
// 0x80000000, not 0xFFFFFFFF80000000.
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)MAKELONG(low, high))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Size and position stand in reverse order, height before width and y before x, so an
  // initializer without names is easily filled wrongly.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA;

// The in-memory template's fixed parts are WORD-aligned, without padding.
#pragma pack(push, 2)
typedef struct {
  // Packed to 18 bytes. With natural alignment the structure would be padded to 20, and whatever
  // is read after it would start two bytes late. The same holds for DLGITEMTEMPLATE.
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// This is WS_BORDER | WS_DLGFRAME, so a title bar is there only when both bits are set; a bare &
// is also true for a window with just a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_CLIENTEDGE 0x00000200L
#define DS_3DLOOK 0x0004L
#define DS_SETFONT 0x0040L
// The same bit as SS_NOPREFIX and ES_AUTOHSCROLL, which is why frame_for has to be told whether
// the window is a dialog.
#define DS_MODALFRAME 0x0080L

#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_CHECKBOX 0x0002L
#define BS_AUTOCHECKBOX 0x0003L
#define BS_RADIOBUTTON 0x0004L
#define BS_3STATE 0x0005L
#define BS_AUTO3STATE 0x0006L
#define BS_GROUPBOX 0x0007L
#define BS_AUTORADIOBUTTON 0x0009L
// Button types are numbers, not flags: BS_AUTOCHECKBOX, 3, contains the bit of BS_DEFPUSHBUTTON,
// 1. Mask with this first, then compare.
#define BS_TYPEMASK 0x000FL
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_NOPREFIX 0x0080L
#define ES_LEFT 0x0000L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_NEXTDLGCTL 0x0028
#define WM_VKEYTOITEM 0x002E
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
// The KEYFIRST and KEYLAST pair, like the mouse pair below, bounds a message range for
// PeekMessageA, so the first shares its number with a real message.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSELAST 0x0209
#define WM_USER 0x0400

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BN_CLICKED 0
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_LIMITTEXT 0x00C5
#define EM_GETLIMITTEXT 0x00D5
#define EN_CHANGE 0x0300
#define EN_MAXTEXT 0x0501
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Marks the high half of DM_GETDEFID's answer, with the id in the low half: id 1 gives 0x534B0001.
// An answer of 0 means that no default is set.
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP ((HWND)0)
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_DOWN 0x28
#define MK_LBUTTON 0x0001
#define HTCLIENT 1
#define HTCAPTION 2
#define HTCLOSE 20
#define SC_CLOSE 0xF060

HWND WINAPI GetDlgItem(HWND dialog, int id);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageA(const MSG* message);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI IsWindow(HWND window);
int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI UpdateWindow(HWND window);
// Periods under 10 ms become 10. An existing window and id pair is replaced and starts again from
// the current clock. Without a window the given id is ignored and a new one returned, which
// KillTimer then needs. Id 0 on a window returns 1, since 0 means failure.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// Matches the window and id as stored: a window's timer set with id 0 is removed with 0, although
// SetTimer returned 1. A tick still waiting goes with it, being a flag in the same record.
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI SetActiveWindow(HWND window);
HWND WINAPI GetLastActivePopup(HWND window);
ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WORD WINAPI GetWindowWord(HWND window, int offset);
WORD WINAPI SetWindowWord(HWND window, int offset, WORD value);

// Painting
typedef void* HGDIOBJ;
typedef struct _devicemodeA DEVMODEA;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *LPSIZE;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// Red lies in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. The top byte stays zero, so no
// result equals CLR_INVALID.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | ((DWORD)(BYTE)(b)) << 16))
#define CLR_INVALID 0xFFFFFFFF
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)
#define GDI_ERROR 0xFFFFFFFFL
#define HORZRES 8
#define VERTRES 10
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define TA_LEFT 0
#define TA_TOP 0
#define TA_UPDATECP 1
#define TA_RIGHT 2
// Contains the bit of TA_RIGHT, so mask with 6 and compare to tell the two apart.
#define TA_CENTER 6
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
BOOL WINAPI DeleteDC(HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);
// Returns the object selected before; put that back before deleting the new one.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
UINT WINAPI SetTextAlign(HDC dc, UINT alignment);
DWORD WINAPI GetSysColor(int index);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT count, const INT* dx);

// The shell's folder browser and its allocator. Shell32.dll is loaded at run time, so the program
// reaches these three through GetProcAddress; the declarations give their types.
typedef LONG HRESULT;
#define S_OK ((HRESULT)0)
// A success too, though not zero: test results with SUCCEEDED or FAILED, not for truth.
#define S_FALSE ((HRESULT)1)
// The cast turns 0x80004005 into -2147467259, which FAILED recognises by its sign.
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define SUCCEEDED(result) (((HRESULT)(result)) >= 0)
#define FAILED(result) (((HRESULT)(result)) < 0)

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID;
#define REFIID const IID&

// COM interfaces: a table of methods behind the object, called as obj->Method(...).
struct IUnknown {
  // The order of declaration fixes each method's slot in the table, so methods must not be moved
  // or inserted, here or in IMalloc.
  virtual HRESULT WINAPI QueryInterface(REFIID interface_id, void** object) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;
};

struct IMalloc : IUnknown {
  virtual void* WINAPI Alloc(SIZE_T size) = 0;
  virtual void* WINAPI Realloc(void* block, SIZE_T size) = 0;
  virtual void WINAPI Free(void* block) = 0;
  virtual SIZE_T WINAPI GetSize(void* block) = 0;
  virtual int WINAPI DidAlloc(void* block) = 0;
  virtual void WINAPI HeapMinimize() = 0;
};
typedef IMalloc* LPMALLOC;

// An item list: items of cb bytes (cb included), ended by an item whose cb is 0.
typedef struct _SHITEMID {
  WORD cb;
  // Stands for cb - 2 bytes. Step through a list by cb, not by sizeof, which is 4 with padding: an
  // item with cb 5 holds three bytes, and the next begins 5 bytes on.
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

typedef int(CALLBACK* BFFCALLBACK)(HWND window, UINT message, LPARAM lparam, LPARAM data);

typedef struct _browseinfoA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // null: the whole namespace
  LPSTR pszDisplayName;        // receives the chosen folder's display name, MAX_PATH bytes
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *PBROWSEINFOA, *LPBROWSEINFOA;

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_DONTGOBELOWDOMAIN 0x0002
#define BIF_RETURNFSANCESTORS 0x0008

HRESULT WINAPI SHGetMalloc(LPMALLOC* allocator);
// Null when the user cancels. Otherwise the caller owns the list and returns it through the Free
// of SHGetMalloc's allocator.
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA info);
// Takes no size, so the path buffer must have MAX_PATH bytes.
BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path);

#endif
