// The abort point to which every fatal condition unwinds, and the message-box helpers that go
// there.
#pragma once

#include "platform/win32.h"

struct AbortPoint {
  PLATFORM_JUMP_BUFFER buffer;
};

// The abort point in force: start-up's, or an extraction run's while one is under way.
extern AbortPoint* abort_point_in_force;
// The value an unwind carries: 2 for a fatal message or an abort, 1 for Cancel.
extern int unwind_code;

enum { UNWIND_CANCEL = 1, UNWIND_FATAL = 2 };

// The process's exit code. A setup script that runs the program unattended must be able to tell
// a finished job from one the user gave up or one that failed, so the helpers below record why
// the program stops, and program_main returns it.
enum { EXIT_DONE = 0, EXIT_GAVE_UP = 1, EXIT_FATAL = 2 };
extern int exit_status;

// Arming takes two steps in the function that owns the point, because setjmp may only stand
// alone in a condition:
//     abort_point_in_force = &point;
//     if (PLATFORM_SETJMP(point.buffer) != 0) { ...unwind_code says why... }
// Whatever that function changes after arming and reads after an unwind must be process-wide
// or volatile.

// An unwind with UNWIND_CANCEL is the user's choice and records EXIT_GAVE_UP.
[[noreturn]] void unwind_to_abort_point(int code);

// A box owned by the main dialog with the program's caption; the button chosen.
int show_box(const char* text, UINT type);

// Error box, then unwind with UNWIND_FATAL; records EXIT_FATAL.
[[noreturn]] void fatal_message(const char* text);
// fatal_message with the fixed header-corrupt text.
[[noreturn]] void fatal_header_corrupt();
// OK/Cancel box without icon; true only for OK.
BOOL confirm_ok_cancel(const char* text);
// Unwind with UNWIND_FATAL and no message: the user gave the run up, so EXIT_GAVE_UP.
[[noreturn]] void abort_extraction();
