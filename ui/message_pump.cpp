// The pump run after every block written: repaint and timers go through, a click or key on the
// dialog asks whether to abort, the mouse shows the wait cursor.
#include "ui/message_pump.h"

#include "resources/plain_texts.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "ui/main_dialog.h"

enum { KEY_RELEASED = 0x80000000u };

// The question is only for input to the dialog or one of its controls; other input is dropped.
static BOOL input_is_for_dialog(HWND window) {
  return window == main_dialog || GetParent(window) == main_dialog;
}

static BOOL user_confirms_abort() {
  return MessageBoxA(main_dialog, catalog_text(11), program_caption,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

BOOL pump_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    switch (message.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(wait_cursor);
        break;
      case WM_CHAR:
        if (!(static_cast<DWORD>(message.lParam) & KEY_RELEASED)) break;
        [[fallthrough]];
      case WM_VKEYTOITEM:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_KEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        if (input_is_for_dialog(message.hwnd)) return user_confirms_abort();
        break;
      default:
        TranslateMessage(&message);
        DispatchMessageA(&message);
        break;
    }
  }
  return FALSE;
}
