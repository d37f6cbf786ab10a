// Path helpers: the file-name part, separators, existence, and which entry names are refused.
#include "extract/paths.h"

static BOOL is_separator(char c) {
  return c == '/' || c == '\\';
}

const char* file_name_part(const char* path) {
  int n = lstrlenA(path);
  for (int i = n - 1; i >= 1; i--) {
    if (is_separator(path[i])) return path + i + 1;
  }
  return path;
}

void append_separator(char* text) {
  int n = lstrlenA(text);
  if (n == 0 || !is_separator(text[n - 1])) lstrcatA(text, "\\");
}

BOOL path_exists(const char* name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  return TRUE;
}

BOOL is_directory_name(const char* name) {
  int n = lstrlenA(name);
  return n > 0 && is_separator(name[n - 1]);
}

// Windows drops a component's trailing dots and blanks, so a component of nothing but dots and
// blanks with two dots or more may climb like "..": such names are passed over as ".." is.
static BOOL component_climbs(const char* start, const char* end) {
  int dots = 0;
  for (const char* p = start; p < end; p++) {
    if (*p == '.') {
      dots++;
    } else if (*p != ' ') {
      return FALSE;
    }
  }
  return dots >= 2;
}

BOOL name_leaves_folder(const char* name) {
  if (!*name) return TRUE;
  const char* start = name;
  for (const char* p = name;; p++) {
    if (!*p || is_separator(*p)) {
      if (component_climbs(start, p)) return TRUE;
      if (!*p) return FALSE;
      start = p + 1;
    }
  }
}
