// Spanned disk sets: each disk says its number in its volume label; the user is asked until the
// wanted disk is in the drive, and the archive then goes on in that disk's volume file.
#include "extract/spanned_disks.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"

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
  // Kept between calls: the prefix is compared a word at a time, and a label shorter than the
  // prefix ends in a NUL within it, so bytes left from an earlier label never make a match.
  static char label[LABEL_SIZE];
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

// Disk prompt n (message 4 or 1) for the wanted disk and the drive; the button chosen.
static int ask_for_disk(int n, UINT type, WORD wanted, const char* drive) {
  wsprintfA(message_buffer, catalog_text(n), wanted, drive);
  return show_box(message_buffer, type);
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
    WORD found;
    // Message 4 until the label names a disk, or the user takes the disk in the drive as it is.
    while ((found = read_disk_number(root)) == NO_DISK_NUMBER) {
      int answer = ask_for_disk(4, MB_ICONQUESTION | MB_ABORTRETRYIGNORE, wanted, drive);
      if (answer == IDIGNORE) {
        found = wanted;
        break;
      }
      // A box that could not be shown is no answer to wait for again.
      if (answer != IDRETRY) abort_extraction();
    }
    extraction.current_disk = found;
    if (found == wanted) break;
    // OK: read the label again.
    if (ask_for_disk(1, MB_OKCANCEL, wanted, drive) != IDOK) abort_extraction();
  }

  // The volume file has the program's own name with the set's extension. Only a dot in the file
  // name counts: one in a folder's name must not cut the path there, and a name without any
  // gets the extension added.
  char volume[PATH_FIELD + EXTENSION_LENGTH + 1];
  lstrcpyA(volume, extraction.archive_path);
  char* dot = nullptr;
  char* end = const_cast<char*>(file_name_part(volume));
  for (; *end; end++) {
    if (*end == '.') dot = end;
  }
  if (!dot) dot = end;
  DWORD extension = exe_volume ? EXE_EXTENSION : ZIP_EXTENSION;
  __builtin_memcpy(dot, &extension, EXTENSION_LENGTH);
  dot[EXTENSION_LENGTH] = 0;
  HFILE file = _lopen(volume, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) fatal_header_corrupt();
  extraction.archive_file = file;
}
