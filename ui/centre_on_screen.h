// Placing a dialog in the middle of the screen when it opens.
#pragma once

#include "platform/win32.h"

void centre_on_screen(HWND dialog);
