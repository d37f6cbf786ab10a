// The main dialog, owner of every message box once it exists.
#pragma once

#include "platform/win32.h"

// The controls other parts of the program address.
enum { ID_STATUS = 109, ID_METER = 201 };

// None until the dialog's initialisation, so that earlier boxes have no owner.
extern HWND main_dialog;

intptr_t CALLBACK main_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
