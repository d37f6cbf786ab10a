// Spanned disk sets: each disk says its number in its volume label; the user is asked until the
// wanted disk is in the drive, and the archive then goes on in that disk's volume file.
#include "extract/spanned_disks.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "ui/main_dialog.h"

// The label prefix "PKBACK#" and the volumes' extensions ".EXE" and ".ZIP" as the little-endian
// words their letters make: compared and written a word at a time, they need no strings.
enum : DWORD {
  LABEL_PREFIX_FIRST = 0x41424B50,  // "PKBA"
  LABEL_PREFIX_REST = 0x00234B43,   // "CK#", and the byte after it left out
  EXE_EXTENSION = 0x4558452E,       // ".EXE"
  ZIP_EXTENSION = 0x50495A2E,       // ".ZIP"
};

enum { LABEL_SIZE = 32, EXTENSION_LENGTH = 4 };

static BOOL is_digit(char c) {
  return c >= '0' && c <= '9';
}

WORD read_disk_number(const char* root) {
  char label[LABEL_SIZE] = {};  // words are read from it past a short label
  if (!GetVolumeInformationA(root, label, LABEL_SIZE, nullptr, nullptr, nullptr, nullptr, 0)) {
    return NO_DISK_NUMBER;
  }
  DWORD first, rest;
  __builtin_memcpy(&first, label, 4);
  __builtin_memcpy(&rest, label + 4, 4);
  if (first != LABEL_PREFIX_FIRST || (rest & 0xFFFFFF) != LABEL_PREFIX_REST) return NO_DISK_NUMBER;
  // The number follows a blank or a dot. A label with neither, or with no digit after it, names
  // no disk: it is asked about like a missing label rather than read as disk 0.
  const char* p = label;
  for (; *p != ' ' && *p != '.'; p++) {
    if (!*p) return NO_DISK_NUMBER;
  }
  for (; !is_digit(*p); p++) {
    if (!*p) return NO_DISK_NUMBER;
  }
  WORD number = 0;
  for (; is_digit(*p); p++) number = static_cast<WORD>(number * 10 + (*p - '0'));
  return number;
}

// Message 4 until the label names a disk, or the user takes the disk in the drive as it is.
static WORD disk_in_drive(WORD wanted, const char* root) {
  for (;;) {
    WORD found = read_disk_number(root);
    if (found != NO_DISK_NUMBER) return found;
    wsprintfA(message_buffer, catalog_text(4), wanted);
    int answer = MessageBoxA(main_dialog, message_buffer, program_caption,
                             MB_ICONQUESTION | MB_ABORTRETRYIGNORE);
    if (answer == IDIGNORE) return wanted;
    // A box that could not be shown is no answer to wait for again.
    if (answer != IDRETRY) abort_extraction();
  }
}

void request_disk(WORD wanted, BOOL exe_volume) {
  if (extraction.archive_file) {
    _lclose(extraction.archive_file);
    extraction.archive_file = 0;
  }
  // The volume query wants the root with its backslash (a fixed drive's "Z:" alone is refused);
  // the prompt names the drive without it.
  char root[4] = {extraction.archive_path[0], ':', '\\', 0};
  char drive[3] = {root[0], ':', 0};
  for (;;) {
    extraction.current_disk = disk_in_drive(wanted, root);
    if (extraction.current_disk == wanted) break;
    wsprintfA(message_buffer, catalog_text(1), wanted, drive);
    if (!confirm_ok_cancel(message_buffer)) abort_extraction();
  }

  // The volume file has the program's own name with the set's extension. Only a dot in the file
  // name counts: one in a folder's name must not cut the path there, and a name without any
  // gets the extension added.
  char volume[PATH_FIELD + EXTENSION_LENGTH + 1];
  lstrcpyA(volume, extraction.archive_path);
  char* name = volume + (file_name_part(extraction.archive_path) - extraction.archive_path);
  char* dot = nullptr;
  for (char* p = name; *p; p++) {
    if (*p == '.') dot = p;
  }
  if (!dot) dot = name + lstrlenA(name);
  DWORD extension = exe_volume ? EXE_EXTENSION : ZIP_EXTENSION;
  __builtin_memcpy(dot, &extension, EXTENSION_LENGTH);
  dot[EXTENSION_LENGTH] = 0;
  HFILE file = _lopen(volume, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) fatal_header_corrupt();
  extraction.archive_file = file;
}
