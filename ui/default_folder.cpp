// The default destination folder from the environment or the Windows folder, and the folder path
// rules that go with it.
#include "ui/default_folder.h"

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "startup/catalog.h"

static const char tmp_variable[] = "TMP";
static const char temp_variable[] = "TEMP";

static BOOL is_separator(char c) {
  return c == '/' || c == '\\';
}

BOOL has_unsupported_chars(const char* path) {
  if (!path) return FALSE;
  while (*path) {
    const char* next = CharNextA(path);
    // On code page 932, for example, the bytes 0x83 0x5C form a single character whose second byte
    // equals a backslash.
    if (next - path > 1 && (is_separator(path[0]) || is_separator(path[1]))) return TRUE;
    path = next;
  }
  return FALSE;
}

BOOL folder_from_environment(const char* name, char* folder) {
  DWORD length = GetEnvironmentVariableA(name, folder, PATH_FIELD);
  // A value too long for the buffer gives its full size, which is never below PATH_FIELD.
  return length && length < PATH_FIELD && !has_unsupported_chars(folder);
}

BOOL ensure_temp_subfolder(char* path) {
  append_separator(path);
  lstrcatA(path, catalog_text(49));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return CreateDirectoryA(path, nullptr);
  FindClose(search);
  // A plain file of that name makes the folder unusable, since nothing can be created under it.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL windows_temp_folder(char* folder) {
  UINT length = GetWindowsDirectoryA(folder, WINDOWS_FOLDER_LIMIT);
  // At most 249 characters pass. With a separator, TEMP and the NUL that makes 255 bytes, which
  // fits the 264 of the candidate.
  if (!length || length >= WINDOWS_FOLDER_LIMIT) return FALSE;
  return ensure_temp_subfolder(folder) && !has_unsupported_chars(folder);
}

void trim_trailing_backslash(char* path) {
  int n = lstrlenA(path);
  // "C:\TEMP\" loses its backslash, while "C:\" keeps it, since "C:" alone would mean the current
  // folder of that drive.
  if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':') path[n - 1] = 0;
}

BOOL default_folder(char* folder) {
  char candidate[FOLDER_CANDIDATE_SIZE];
  // Each source overwrites what a rejected one left in the candidate. The caller's buffer is
  // written only after one succeeds.
  if (!folder_from_environment(tmp_variable, candidate) &&
      !folder_from_environment(temp_variable, candidate) && !windows_temp_folder(candidate))
    return FALSE;
  trim_trailing_backslash(candidate);
  lstrcpyA(folder, candidate);
  return TRUE;
}

char* current_folder(char* buffer, DWORD size) {
  GetCurrentDirectoryA(size, buffer);
  return buffer;
}
