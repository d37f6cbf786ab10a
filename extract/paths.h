// Output paths under the target folder, the folders on them, the overwrite question, and the
// small path helpers the other parts share.
#pragma once

#include "platform/win32.h"

// The text after the path's last separator ('/' or '\\', not counting one in the first place),
// or the whole path.
const char* file_name_part(const char* path);
// Appends a backslash unless the text already ends with a separator.
void append_separator(char* text);
// True when a file or folder of that name exists.
BOOL path_exists(const char* name);
// True for a name ending in a separator: a directory entry.
BOOL is_directory_name(const char* name);
// True for a name that must never become a path: empty, with a component that climbs out of its
// folder ("..", and what Windows reads as "..", such as ".. " or "..."), with a component that
// Windows would open as a device (CON, NUL.txt, com1, ...), or with a character Windows refuses
// in file names (< > : " | ? * and control characters).
BOOL name_is_passed_over(const char* name);

// Rewrites entry_path, the entry's name, as its full output path.
void build_output_path();
// Creates every missing folder on the current entry's path; returns only when they all exist.
void create_path_folders();
BOOL drive_is_valid(const char* path);
// True to write the entry, false to pass it over; Cancel unwinds the run.
BOOL confirm_overwrite();
