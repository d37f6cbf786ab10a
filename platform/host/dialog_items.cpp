// A dialog's controls by their identifiers: finding them, their texts, messages and check states.
#include "platform/host/windows_internal.h"
#include "platform/win32.h"

using desktop::live_window;
using desktop::WindowRecord;

// Returns the first match in the order live_children gives, so of two controls with the same
// identifier the earlier one wins. A dialog that is no longer live and an unknown identifier both
// give null.
HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!live_window(dialog)) return nullptr;
  for (WindowRecord* child : desktop::live_children(dialog)) {
    // Only the low 16 bits are compared, so an id of -1 finds a control whose identifier is
    // 0xFFFF.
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
    // A missing control still leaves the caller a terminated, empty string, provided the buffer
    // has room for it.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  // The 0 for a missing control looks the same as a control that answered 0.
  return item ? SendMessageA(item, message, wparam, lparam) : 0;
}

// TRUE whether or not the button is there, as under Wine.
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  SendDlgItemMessageA(dialog, id, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}
