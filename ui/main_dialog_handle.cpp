// The main dialog's handle, which every message box of the program takes as its owner, and the
// meter timer's state, which the output path's pump can reach while a run goes on.
#include "ui/main_dialog.h"

HWND main_dialog;
UINT_PTR meter_timer;
