// The main dialog, owner of every message box once it exists.
#pragma once

#include "platform/win32.h"

// None until the dialog's initialisation, so that earlier boxes have no owner.
extern HWND main_dialog;
