// Fatal messages and the unwind to the abort point in force.
#include "startup/abort_point.h"

#include "resources/plain_texts.h"
#include "ui/main_dialog.h"

// Every fatal path here records exit_status before it jumps, because the jump never comes back to
// the caller.
AbortPoint* abort_point_in_force;
int unwind_code;
int exit_status;

void unwind_to_abort_point(int code) {
  if (code == UNWIND_CANCEL) exit_status = EXIT_GAVE_UP;
  // The jump macro takes only the buffer, so the reason travels in this global.
  unwind_code = code;
  PLATFORM_LONGJMP(abort_point_in_force->buffer);
}

int show_box(const char* text, UINT type) {
  return MessageBoxA(main_dialog, text, program_caption, type);
}

void fatal_message(const char* text) {
  show_box(text, MB_ICONERROR);
  exit_status = EXIT_FATAL;
  unwind_to_abort_point(UNWIND_FATAL);
}

void fatal_header_corrupt() {
  fatal_message(header_corrupt_text);
}

BOOL confirm_ok_cancel(const char* text) {
  // Cancel, or 0 from a box that could not be shown, counts as a no.
  return show_box(text, MB_OKCANCEL) == IDOK;
}

void abort_extraction() {
  exit_status = EXIT_GAVE_UP;
  unwind_to_abort_point(UNWIND_FATAL);
}
