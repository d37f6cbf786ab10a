// A stand-in for the full archiver in the e2e tests: writes the command line it was started
// with into the file that E2E_RECORD_FILE names, and ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("E2E_RECORD_FILE", path, sizeof path);
  if (length == 0 || length >= sizeof path) return 2;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const char* line = GetCommandLineA();
  DWORD written = 0;
  BOOL ok = WriteFile(file, line, lstrlenA(line), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 4;
}
