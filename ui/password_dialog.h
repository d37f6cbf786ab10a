// The password dialog shown before a run over an archive with encrypted entries.
#pragma once

#include "platform/win32.h"

enum {
  PASSWORD_TEMPLATE_BLOCK = 600,
  ID_PASSWORD_FIELD = 402,
  PASSWORD_READ_SIZE = 255  // the most taken from the field, NUL included
};

// False only when the user cancelled (or the template's block could not be locked); true when
// no password is needed or the dialog ended any other way.
BOOL ask_password(HWND owner);
intptr_t CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
