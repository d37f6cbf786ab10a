// Fatal messages and the unwind to the abort point in force.
#include "startup/abort_point.h"

#include "resources/plain_texts.h"
#include "ui/main_dialog.h"

AbortPoint* abort_point_in_force;
int unwind_code;

void unwind_to_abort_point(int code) {
  unwind_code = code;
  PLATFORM_LONGJMP(abort_point_in_force->buffer);
}

void fatal_message(const char* text) {
  MessageBoxA(main_dialog, text, program_caption, MB_ICONERROR);
  unwind_to_abort_point(UNWIND_FATAL);
}

void fatal_header_corrupt() {
  fatal_message(header_corrupt_text);
}

BOOL confirm_ok_cancel(const char* text) {
  return MessageBoxA(main_dialog, text, program_caption, MB_OKCANCEL) == IDOK;
}

void abort_extraction() {
  unwind_to_abort_point(UNWIND_FATAL);
}
