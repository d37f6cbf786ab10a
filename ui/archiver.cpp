// Run the full archiver: its open command from the registry, started on the program's own file
// or, for a set of .ZIP volumes, on the .ZIP name.
#include "ui/archiver.h"

#include "extract/extraction_state.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/stub_config_block.h"

static const char open_command_key[] = "tarvex\\shell\\open\\command";
static const char command_format[] = "%s \"%s\"";
static const char zip_extension[] = "zip";

enum { STARTED_ABOVE = 31, EXTENSION_LENGTH = 3 };

void cut_program_name(char* value) {
  char* end = value;
  if (*end == '"') {
    do end++;
    while (*end && *end != '"');
    if (*end) end++;
  } else {
    while (*end && *end != ' ') end++;
  }
  *end = 0;
}

BOOL run_archiver() {
  char value[ARCHIVER_VALUE_SIZE];
  LONG size = sizeof value;
  if (GetKeyState(VK_SHIFT) >= 0 &&
      RegQueryValueA(HKEY_CLASSES_ROOT, open_command_key, value, &size) == ERROR_SUCCESS) {
    // A value stored without its NUL fills the buffer to the end.
    value[ARCHIVER_VALUE_SIZE - 1] = 0;
    cut_program_name(value);
    char command[ARCHIVER_COMMAND_SIZE];
    int length = wsprintfA(command, command_format, value, extraction.archive_path);
    DWORD options = stub_config.options;
    if ((options & OPT_SPANNED) && !(options & OPT_EXE_VOLUMES)) {
      // The archive lives in the .ZIP volume of the same name: its extension comes before the
      // closing quote.
      __builtin_memcpy(command + length - 1 - EXTENSION_LENGTH, zip_extension, EXTENSION_LENGTH);
    }
    return WinExec(command, SW_SHOWNORMAL) > STARTED_ABOVE;
  }
  show_box(catalog_text(27), MB_OK);
  return FALSE;
}
