// The output path of an entry under the target folder, and the folders on it.
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"

// Target folder, separator and name: at most 260 + 1 + 200 characters.
enum { JOINED_PATH_SIZE = PATH_FIELD + 1 + MAX_ENTRY_NAME + 1 };

static BOOL is_separator(char c) {
  return c == '/' || c == '\\';
}

// A path that would not fit the fields that carry it stops the run like a file that cannot be
// created, naming as much of it as fits; Windows could not create it in any case.
static void take_path(char* joined) {
  if (lstrlenA(joined) >= DISPLAY_PATH_SIZE) fatal_with_path(28, joined);
}

// The target folder, a separator, and the entry name with every run of separators in it cut to
// one and those in front of it dropped, '/' turned into '\\'. Windows refuses to find or create
// a path that ends in a separator, which an empty component ("a//b.txt", "/abs/") would give.
static void join_target_and_name(char* joined) {
  lstrcpyA(joined, extraction.target_folder);
  append_separator(joined);
  char* to = joined + lstrlenA(joined);
  for (const char* p = extraction.entry_path; *p; p++) {
    if (is_separator(*p) && is_separator(to[-1])) continue;
    *to++ = *p;
  }
  *to = 0;
  for (char* p = joined; *p; p++) {
    if (*p == '/') *p = '\\';
  }
  take_path(joined);
}

void build_output_path() {
  char joined[JOINED_PATH_SIZE];
  join_target_and_name(joined);
  lstrcpyA(extraction.entry_path, joined);
}

BOOL drive_is_valid(const char* path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

void create_path_folders() {
  char path[JOINED_PATH_SIZE];
  if (is_directory_name(extraction.entry_path)) {
    join_target_and_name(path);
  } else {
    lstrcpyA(path, extraction.entry_path);
  }

  if (path[0] && path[1] == ':' && !drive_is_valid(path)) {
    char drive[2] = {path[0], 0};
    wsprintfA(message_buffer, catalog_text(45), drive);
    fatal_message(message_buffer);
  }

  // Server and share of a UNC path are never created; the first folder is the one after them.
  char* start = path;
  if (path[0] == '\\' && path[1] == '\\') {
    start = path + 2;
    for (int part = 0; part < 2; part++) {
      while (*start && !is_separator(*start)) start++;
      if (part == 0 && *start) start++;
    }
  }
  if (is_separator(*start)) start++;

  char* last = nullptr;
  for (char* p = start; *p; p++) {
    if (is_separator(*p)) last = p;
  }
  if (!last) return;
  for (char* p = start; p <= last; p++) {
    if (!is_separator(*p)) continue;
    *p = 0;
    BOOL bare_drive = p - path == 2 && path[1] == ':';
    if (!bare_drive && !path_exists(path) && !CreateDirectoryA(path, nullptr)) {
      fatal_with_path(32, path);
    }
    *p = '\\';
  }
}
