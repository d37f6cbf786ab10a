// Helpers for the tests of the desktop's windows: templates built in the test, procedures given
// as lambdas, and complaints collected where a test expects them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/win32.h"

enum : WORD { ATOM_BUTTON = 0x0080, ATOM_EDIT = 0x0081, ATOM_STATIC = 0x0082 };

// WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK, the
// program's own dialog style.
inline constexpr DWORD kDialogStyle = 0x90C800C4;
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

struct ControlSpec {
  WORD id;
  WORD atom;               // 0: the class is named
  std::string class_name;  // when atom is 0
  DWORD style;
  short x, y, cx, cy;
  std::string text;
};

struct DialogLayout {
  DWORD style = kDialogStyle;
  short x = 10, y = 10, cx = 200, cy = 100;
  std::string title;
  WORD point_size = 8;
  std::string face = "MS Sans Serif";
  std::vector<ControlSpec> controls;
};

// The standard in-memory layout: DLGTEMPLATE, menu, class, title, font, then each item on a
// 4-byte boundary with its class, text and creation-data size.
std::vector<BYTE> build_template(const DialogLayout& layout);

// Offsets into a built template that the malformed cases change.
inline constexpr size_t kItemCountOffset = 8;

// A template in a locked global block of exactly its size, as the program hands templates over,
// so that the desktop bounds its reading by the block's end.
class TemplateBlock {
 public:
  explicit TemplateBlock(const std::vector<BYTE>& bytes);
  ~TemplateBlock();
  TemplateBlock(const TemplateBlock&) = delete;
  TemplateBlock& operator=(const TemplateBlock&) = delete;
  LPCDLGTEMPLATEA get() const { return memory_; }

 private:
  HGLOBAL block_;
  void* memory_;
};

// Procedures as lambdas; each slot is one procedure, so two dialogs open at once need two.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

template <int slot>
DLGPROC dialog_procedure(Handler handler) {
  static Handler installed;
  installed = std::move(handler);
  return [](HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) -> INT_PTR {
    return installed ? installed(dialog, message, wparam, lparam) : FALSE;
  };
}

template <int slot>
WNDPROC window_procedure(Handler handler) {
  static Handler installed;
  installed = std::move(handler);
  return [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return installed ? installed(window, message, wparam, lparam)
                     : DefWindowProcA(window, message, wparam, lparam);
  };
}

// Runs `body` with the desktop's complaints collected instead of failing the test.
std::vector<std::string> complaints_during(const std::function<void()>& body);

// Takes every message PeekMessageA hands out, dispatching the paints (which would otherwise
// come back for as long as their windows stay invalid) and keeping the rest.
std::vector<MSG> take_queued_messages();
// Dispatches every message PeekMessageA hands out, as a program's own loop would.
void dispatch_queued_messages();
