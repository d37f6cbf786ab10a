// The command-line options: "-info" anywhere, and AUTO / NOAUTO with an optional folder.
#include "startup/command_line.h"

#include "extract/extraction_state.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"

LPSTR command_line_tail(LPSTR line) {
  if (!*line) return line;
  // A quoted name ends at the closing quote, an unquoted one at the first blank.
  char end = *line == '"' ? '"' : ' ';
  LPSTR p = line + 1;
  while (*p && *p != end) p++;
  if (*p) p++;
  return p;
}

BOOL has_info_request(LPCSTR tail, LPCSTR word) {
  for (; *tail; tail++) {
    int i = 0;
    while (word[i] && tail[i] == word[i]) i++;
    if (!word[i]) return TRUE;
  }
  return FALSE;
}

static BOOL begins_with(LPCSTR text, LPCSTR prefix) {
  while (*prefix) {
    if (*text++ != *prefix++) return FALSE;
  }
  return TRUE;
}

// The folder after AUTO; a quoted one loses its quotes and what follows them. A folder longer
// than the field stops the program: cut to fit, it would name a folder the user never gave, and
// the run would make it.
static void take_target_folder(LPSTR p) {
  char* folder = extraction.target_folder;
  LPSTR end = *p == '"' ? p + 1 : p;
  while (*end && !(*p == '"' && *end == '"')) end++;
  if (end - p > (*p == '"' ? PATH_FIELD : PATH_FIELD - 1)) fatal_message(catalog_text(33));
  if (*p == '"') {
    lstrcpynA(folder, p + 1, PATH_FIELD);
    for (char* q = folder; *q; q++) {
      if (*q == '"') {
        *q = 0;
        break;
      }
    }
  } else {
    lstrcpynA(folder, p, PATH_FIELD);
  }
}

void parse_auto_option(LPSTR tail) {
  LPCSTR keyword = catalog_text(9);     // AUTO
  LPCSTR no_keyword = catalog_text(7);  // NOAUTO
  LPSTR p = tail;
  while (*p && *p != '-' && *p != '/') p++;
  if (!*p) return;
  p++;

  int shorter = lstrlenA(keyword) < lstrlenA(no_keyword) ? lstrlenA(keyword) : lstrlenA(no_keyword);
  if (lstrlenA(p) < shorter) return;
  for (LPSTR q = p; *q && *q != ' '; q++) *q = static_cast<char>(*q & 0xDF);

  // NOAUTO first, so that a word beginning with it never counts as AUTO.
  if (begins_with(p, no_keyword)) {
    auto_mode = FALSE;
    return;
  }
  if (!begins_with(p, keyword)) return;
  auto_mode = TRUE;
  p += lstrlenA(keyword);
  while (*p == ' ') p++;
  if (*p) take_target_folder(p);
}
