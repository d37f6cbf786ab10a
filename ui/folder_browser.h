// Browse: the shell's folder browser for the main dialog's folder field.
#pragma once

#include "platform/win32.h"

// Shows the browser owned by the dialog; a chosen folder goes into target_folder and the field.
// Nothing changes when the allocator is missing, the user cancels or the choice has no path.
void browse_for_folder(HWND dialog);
