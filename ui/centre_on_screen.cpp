// Both dialogs open in the middle of the screen, whatever position their templates give.
#include "ui/centre_on_screen.h"

void centre_on_screen(HWND dialog) {
  RECT r;
  GetWindowRect(dialog, &r);
  SetWindowPos(dialog, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2,
               (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
}
