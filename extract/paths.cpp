// Path helpers: the file-name part, separators, existence, and which entry names are passed over.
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

// The stem's letters compared in upper case with `name`, which is in upper case already.
static BOOL stem_is(const char* stem, int length, const char* name) {
  for (int i = 0; i < length; i++) {
    char c = stem[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return FALSE;
  }
  return name[length] == 0;
}

static BOOL stem_in(const char* stem, int length, const char* names) {
  for (; *names; names += lstrlenA(names) + 1) {
    if (stem_is(stem, length, names)) return TRUE;
  }
  return FALSE;
}

// Each list ends with an empty name. Not const: the stub's initialised data has room to spare
// where its read-only data has none.
static char numbered_devices[] = "COM\0LPT\0";
static char devices[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";

// Windows opens a device for a component whose part before the first dot, less trailing blanks,
// is a device name, in any case and with any extension: writing "COM1.txt" could block on a
// serial port, writing "CON" would go to the console instead of a file.
static BOOL component_is_device(const char* start, const char* end) {
  const char* stem_end = start;
  while (stem_end < end && *stem_end != '.') stem_end++;
  while (stem_end > start && stem_end[-1] == ' ') stem_end--;
  int length = static_cast<int>(stem_end - start);
  if (length == 4 && start[3] >= '1' && start[3] <= '9') return stem_in(start, 3, numbered_devices);
  return stem_in(start, length, devices);
}

// Characters Windows refuses in a file name. Made files out of them would not be what the
// archive names: ':' opens a named stream of the file before it ("tool.exe:Zone.Identifier"
// replaces the mark the program just copied), '*' and '?' are wildcards to the existence test.
static char refused_characters[] = "<>:\"|?*";

static BOOL is_refused(char c) {
  if (c > 0 && c < 0x20) return TRUE;
  for (const char* r = refused_characters; *r; r++) {
    if (*r == c) return TRUE;
  }
  return FALSE;
}

BOOL name_is_passed_over(const char* name) {
  if (!*name) return TRUE;
  const char* start = name;
  for (const char* p = name;;) {
    if (!*p || is_separator(*p)) {
      if (component_climbs(start, p) || component_is_device(start, p)) return TRUE;
      if (!*p) return FALSE;
      start = ++p;
      continue;
    }
    if (is_refused(*p)) return TRUE;
    // The trail byte of a double-byte character may be '|'; a backslash there still separates,
    // as everywhere else in the program.
    p = is_separator(p[1]) ? p + 1 : CharNextA(p);
  }
}
