// Handing the archive over to the full archiver when it is installed.
#pragma once

#include "platform/win32.h"

enum {
  ARCHIVER_VALUE_SIZE = 261,
  // The registered program (up to 260 characters), a blank and the quoted own path (up to 262).
  ARCHIVER_COMMAND_SIZE = 524
};

// The registered program's name out of its open command, in place: a value that begins with a
// double quote keeps everything up to the closing one (a path with blanks), any other value is
// cut at its first blank.
void cut_program_name(char* value);
// Starts the registered archiver on the program's own file; true when it was started. Shift
// held, or no archiver registered, tells the user it was not found.
BOOL run_archiver();
