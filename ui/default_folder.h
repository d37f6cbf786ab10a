// The folder proposed when neither the header nor the command line names one, and the rules for
// folder paths that the main dialog applies.
#pragma once

#include "platform/win32.h"

enum { FOLDER_CANDIDATE_SIZE = 264, WINDOWS_FOLDER_LIMIT = 250 };

// TMP, else TEMP, else the Windows folder's TEMP (made when missing), without a trailing
// backslash; false with `folder` unchanged when none will do. `folder` holds 261 bytes.
BOOL default_folder(char* folder);
// True when the path holds a double-byte character with '/' or '\\' as one of its two bytes;
// such a path would be cut wrongly at that byte. None and empty are accepted.
BOOL has_unsupported_chars(const char* path);
// The variable's value when it is set, fits 260 characters, is not empty and is supported.
BOOL folder_from_environment(const char* name, char* folder);
BOOL windows_temp_folder(char* folder);
// Extends the path by a separator and TEMP; true when that is a folder or one was just made.
BOOL ensure_temp_subfolder(char* path);
// Drops one final backslash, except from a drive root or after another backslash.
void trim_trailing_backslash(char* path);
char* current_folder(char* buffer, DWORD size);
