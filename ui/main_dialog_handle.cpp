// The main dialog's handle, which every message box of the program takes as its owner.
#include "ui/main_dialog.h"

HWND main_dialog;
