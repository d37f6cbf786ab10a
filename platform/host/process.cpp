// The process on the simulated desktop: its own path and command line, the Windows version and
// code page, the environment, and the libraries it loads.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

// Environment variable names match without regard to case, as on Windows.
struct NameOrder {
  // Two names are equal when neither sorts before the other, so "Path" and "PATH" share one entry.
  // The casts keep bytes above 127 from reaching tolower as negative values, which it does not
  // accept.
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) <
             std::tolower(static_cast<unsigned char>(y));
    });
  }
};

struct ProcessState {
  std::string module_path = "Z:\\setup.exe";  // UTF-8, as are the folders
  std::string command_line = "setup.exe";
  // Backs the pointer GetCommandLineA returns, so it must outlive that call.
  std::vector<char> command_line_buffer;
  // The low byte 0x05 is the major version, the next byte 0x01 the minor, and the high word 0x0A28
  // is 2600.
  DWORD version = 0x0A280105;  // Windows NT 5.1, build 2600
  UINT code_page = 1252;
  UINT error_mode = 0;
  std::map<std::string, std::string, NameOrder> environment;
  bool shell_present = true;
  bool browse_for_folder = true;
  bool get_malloc = true;
  bool get_path_from_id_list = true;
  std::string windows_folder = "C:\\WINDOWS";
  std::vector<std::string> libraries;
  DWORD dll_directories = 0;
};

// Built on first use, so it is ready even when another static initialiser calls in. Everything
// here shares this one object without a lock.
ProcessState& process() {
  static ProcessState state;
  return state;
}

// These handles are only compared, and no memory is read through them, so they need only be
// distinct and not null.
HMODULE const kProgramModule = reinterpret_cast<HMODULE>(0x400000);
HMODULE const kKernelModule = reinterpret_cast<HMODULE>(0x7C800000);
HMODULE const kShellModule = reinterpret_cast<HMODULE>(0x7C9C0000);

const char kSystemFolder[] = "C:\\WINDOWS\\system32";

// Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
// compared. Only the path is lowered: file_name must already be in lower case.
bool name_is(const std::string& path, const char* file_name) {
  std::string last = path.substr(path.find_last_of("\\/") + 1);
  if (last.size() != std::strlen(file_name)) return false;
  for (size_t i = 0; i < last.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(last[i])) != file_name[i]) return false;
  }
  return true;
}

// GetProcAddress hands this out; it only records the flags, and the last call wins.
BOOL WINAPI set_default_dll_directories(DWORD flags) {
  process().dll_directories = flags;
  return TRUE;
}

template <typename Function>
FARPROC entry_point(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// Shell32 exports each of its three under the plain name and the ANSI one.
bool exported_as(const char* name, const char* plain) {
  size_t n = std::strlen(plain);
  // The prefix match proves that name has at least n characters, so name[n] can be read, and
  // name[n + 1] is read only after an 'A'. "SHBrowseForFolderW" is therefore refused.
  return std::strncmp(name, plain, n) == 0 && (name[n] == 0 || (name[n] == 'A' && !name[n + 1]));
}

}  // namespace

DWORD WINAPI GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  std::string room;
  const std::string_view path = desktop::ansi_of_utf8(process().module_path, room);
  if (size == 0) return 0;
  // As newer Windows does: a path that does not fit is cut, terminated, and the size returned.
  DWORD n = static_cast<DWORD>(path.size());
  // An equal length does not fit either, as the zero needs a place. The 12 characters of
  // "Z:\setup.exe" with size 12 give 11 characters and a zero; size 13 takes them all. Both return
  // 12.
  if (n >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    return size;
  }
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return n;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return kProgramModule;
  if (name_is(name, "kernel32.dll") || name_is(name, "kernel32")) return kKernelModule;
  return nullptr;
}

LPSTR WINAPI GetCommandLineA() {
  std::vector<char>& buffer = process().command_line_buffer;
  // Refilled on each call, so a caller's edits never reach command_line, and a pointer from an
  // earlier call may no longer be valid.
  buffer.assign(process().command_line.begin(), process().command_line.end());
  buffer.push_back(0);
  return buffer.data();
}

void WINAPI ExitProcess(UINT code) {
  desktop::complain("ExitProcess(" + std::to_string(code) + ") on the simulated desktop");
  // _Exit runs no destructors or exit handlers and need not flush streams, so pending output has
  // to be written first.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(code));
}

DWORD WINAPI GetVersion() {
  return process().version;
}

UINT WINAPI GetACP() {
  return process().code_page;
}

UINT WINAPI SetErrorMode(UINT mode) {
  UINT previous = process().error_mode;
  process().error_mode = mode;
  return previous;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  // Recorded before the outcome is known, so failed loads are listed too, in call order and with
  // repeats.
  process().libraries.push_back(name);
  if (name_is(name, "shell32.dll") && process().shell_present) return kShellModule;
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name) return nullptr;
  if (module == kKernelModule && std::strcmp(name, "SetDefaultDllDirectories") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&set_default_dll_directories));
  }
  if (module != kShellModule) return nullptr;
  const ProcessState& p = process();
  if (p.browse_for_folder && exported_as(name, "SHBrowseForFolder")) {
    return entry_point(&SHBrowseForFolderA);
  }
  if (p.get_malloc && std::strcmp(name, "SHGetMalloc") == 0) return entry_point(&SHGetMalloc);
  if (p.get_path_from_id_list && exported_as(name, "SHGetPathFromIDList")) {
    return entry_point(&SHGetPathFromIDListA);
  }
  return nullptr;
}

// Loads are not counted: the shell's handle succeeds every time, and the list of libraries stays
// as it was.
BOOL WINAPI FreeLibrary(HMODULE module) {
  return module == kShellModule;
}

// Both answer the length without the zero, or the size needed with it when the buffer is short.
static UINT copy_folder(const std::string& utf8, LPSTR buffer, UINT size) {
  std::string room;
  const std::string_view folder = desktop::ansi_of_utf8(utf8, room);
  UINT n = static_cast<UINT>(folder.size());
  // A short buffer is left untouched. "C:\WINDOWS\system32" has 19 characters: size 19 returns 20,
  // and size 20 copies it and returns 19.
  if (size < n + 1) return n + 1;
  std::memcpy(buffer, folder.data(), n);
  buffer[n] = 0;
  return n;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return copy_folder(kSystemFolder, buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return copy_folder(process().windows_folder, buffer, size);
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  // A null name is looked up as the empty one. Values come back byte for byte as set_environment
  // stored them, without the conversion the paths go through.
  auto it = process().environment.find(name ? name : "");
  if (it == process().environment.end()) return 0;
  DWORD n = static_cast<DWORD>(it->second.size());
  if (size < n + 1) return n + 1;
  std::memcpy(buffer, it->second.c_str(), n + 1);
  return n;
}

namespace desktop {

void reset_process() {
  // Assigning over the same object keeps references to it valid, but pointers from GetCommandLineA
  // are not, and the list from libraries_loaded becomes empty.
  process() = ProcessState{};
}

void set_module_path(const std::string& windows_path) {
  process().module_path = utf8_text(windows_path);
}

void set_command_line(const std::string& line) {
  process().command_line = line;
}

void set_version(DWORD get_version_result) {
  process().version = get_version_result;
}

void set_code_page(UINT ansi_code_page) {
  process().code_page = ansi_code_page;
}

void set_environment(const std::string& name, const std::string& value) {
  // Setting a name again in another case replaces the value and keeps the first spelling. An empty
  // value is still an entry; only clear_environment removes one.
  process().environment[name] = value;
}

void clear_environment(const std::string& name) {
  process().environment.erase(name);
}

// With present true and with_entry_points false, LoadLibraryA succeeds but GetProcAddress finds
// none of the three functions.
void set_shell_library(bool present, bool with_entry_points) {
  process().shell_present = present;
  set_shell_entry_points(with_entry_points, with_entry_points, with_entry_points);
}

void set_shell_entry_points(bool browse_for_folder, bool get_malloc, bool get_path_from_id_list) {
  process().browse_for_folder = browse_for_folder;
  process().get_malloc = get_malloc;
  process().get_path_from_id_list = get_path_from_id_list;
}

void set_windows_folder(const std::string& windows_path) {
  process().windows_folder = utf8_text(windows_path);
}

// This is the live list, not a copy: later LoadLibraryA calls show up in it.
const std::vector<std::string>& libraries_loaded() {
  return process().libraries;
}

DWORD default_dll_directories() {
  return process().dll_directories;
}

UINT error_mode() {
  return process().error_mode;
}

}  // namespace desktop
