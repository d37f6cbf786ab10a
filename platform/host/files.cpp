// Files on the simulated desktop: Windows paths mapped onto host folders, and the handle calls.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/desktop_internal.h"
#include "platform/win32.h"

namespace {

struct Drive {
  std::string folder;
  UINT type;
  std::string label;
};

struct FileState {
  FileState() { drives['Z'] = Drive{"/", DRIVE_FIXED, ""}; }
  std::map<char, Drive> drives;
  std::string unc_root;
  std::string current_directory = "Z:\\";
  long long disk_space = -1;
  std::map<HFILE, int> handles;
  HFILE next_handle = 0x100;
  std::set<uintptr_t> searches;
  uintptr_t next_search = 0x5000;
};

FileState& files() {
  static FileState state;
  return state;
}

// A Windows path taken apart: the root (drive letter, or server and share) and the components.
struct WindowsPath {
  bool valid = false;
  char drive = 0;  // 0 for a UNC path
  std::string server, share;
  std::vector<std::string> components;
};

std::vector<std::string> split_components(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\\' || c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

WindowsPath parse_absolute(const std::string& text);

// Appends components as Windows resolves them: "." is dropped, ".." climbs but never above the
// root, and a component loses its trailing dots and blanks. Which of the last two Windows does
// first is taken the unsafe way round: ".. " and "..." climb as ".." does, so that tests of what
// stays inside a folder see the worst a real system could do.
void append_components(WindowsPath& path, const std::vector<std::string>& parts) {
  for (std::string part : parts) {
    if (part.find_first_not_of(". ") == std::string::npos) {
      bool climbs = std::count(part.begin(), part.end(), '.') >= 2;
      if (climbs && !path.components.empty()) path.components.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (part.empty()) continue;
    path.components.push_back(part);
  }
}

WindowsPath parse_absolute(const std::string& text) {
  WindowsPath path;
  if (text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
      (text[1] == '\\' || text[1] == '/')) {
    std::vector<std::string> parts = split_components(text.substr(2));
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return path;
    path.server = parts[0];
    path.share = parts[1];
    append_components(path, std::vector<std::string>(parts.begin() + 2, parts.end()));
    path.valid = true;
    return path;
  }
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    path.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    append_components(path, split_components(text.substr(2)));
    path.valid = true;
  }
  return path;
}

WindowsPath parse(const std::string& text) {
  if (text.empty()) return WindowsPath{};
  bool unc = text.size() >= 2 && (text[0] == '\\' || text[0] == '/') &&
             (text[1] == '\\' || text[1] == '/');
  bool drive = text.size() >= 2 && text[1] == ':';
  if (unc) return parse_absolute(text);
  WindowsPath base = parse_absolute(files().current_directory);
  if (drive) {
    bool rooted = text.size() >= 3 && (text[2] == '\\' || text[2] == '/');
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // "X:name" is relative to the current folder when that is on drive X, else to X's root.
    if (rooted || base.drive != letter)
      return parse_absolute(text.substr(0, 2) + "\\" + text.substr(2));
    append_components(base, split_components(text.substr(2)));
    return base;
  }
  if (text[0] == '\\' || text[0] == '/') base.components.clear();
  append_components(base, split_components(text));
  return base;
}

std::string to_text(const WindowsPath& path) {
  std::string text;
  if (path.drive) {
    text = std::string(1, path.drive) + ":";
  } else {
    text = "\\\\" + path.server + "\\" + path.share;
  }
  if (path.components.empty()) return path.drive ? text + "\\" : text;
  for (const std::string& c : path.components) text += "\\" + c;
  return text;
}

bool lower_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The host folder a path's root reaches, or empty.
std::string root_folder(const WindowsPath& path) {
  if (!path.valid) return "";
  if (path.drive) {
    auto it = files().drives.find(path.drive);
    return it == files().drives.end() ? "" : it->second.folder;
  }
  if (files().unc_root.empty()) return "";
  return files().unc_root + "/" + path.server + "/" + path.share;
}

// Windows names are case-blind: each component takes the case of an existing entry that matches.
std::string resolve(const WindowsPath& path) {
  std::string host = root_folder(path);
  if (host.empty()) return "";
  for (const std::string& component : path.components) {
    std::string exact = (host == "/" ? "" : host) + "/" + component;
    struct stat st;
    if (lstat(exact.c_str(), &st) != 0) {
      if (DIR* dir = opendir(host.c_str())) {
        while (dirent* entry = readdir(dir)) {
          if (lower_equal(entry->d_name, component)) {
            exact = (host == "/" ? "" : host) + "/" + entry->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    host = exact;
  }
  return host;
}

// Names Windows refuses to create or open.
bool name_is_valid(const WindowsPath& path) {
  if (!path.valid) return false;
  for (const std::string& c : path.components) {
    for (unsigned char ch : c) {
      if (ch < 0x20 || std::strchr("<>:\"|?*", ch)) return false;
    }
  }
  return true;
}

std::string resolve_valid(LPCSTR text) {
  if (!text) return "";
  WindowsPath path = parse(text);
  if (!name_is_valid(path)) return "";
  return resolve(path);
}

int fd_of(HFILE file) {
  auto it = files().handles.find(file);
  return it == files().handles.end() ? -1 : it->second;
}

HFILE add_handle(int fd) {
  HFILE handle = files().next_handle++;
  files().handles[handle] = fd;
  return handle;
}

bool is_directory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// FILETIME counts 100 ns steps from 1601-01-01; Unix time from 1970-01-01.
const long long kUnixEpochInFileTime = 116444736000000000LL;

long long file_time_value(const FILETIME& t) {
  return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void set_file_time_value(FILETIME* t, long long value) {
  t->dwLowDateTime = static_cast<DWORD>(value);
  t->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

FILETIME from_timespec(const timespec& ts) {
  FILETIME t;
  set_file_time_value(&t, kUnixEpochInFileTime + ts.tv_sec * 10000000LL + ts.tv_nsec / 100);
  return t;
}

void fill_find_data(const std::string& host, LPWIN32_FIND_DATAA found) {
  std::memset(found, 0, sizeof *found);
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    found->dwFileAttributes =
        S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    found->ftLastWriteTime = from_timespec(st.st_mtim);
    found->ftLastAccessTime = from_timespec(st.st_atim);
    found->ftCreationTime = found->ftLastWriteTime;
    found->nFileSizeLow = static_cast<DWORD>(st.st_size);
    found->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
  }
  std::string name = host.substr(host.find_last_of('/') + 1);
  std::strncpy(found->cFileName, name.c_str(), MAX_PATH - 1);
}

}  // namespace

// ---- The handle calls ----

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (desktop::call_fails(desktop::Call::open)) return HFILE_ERROR;
  std::string host = resolve_valid(path);
  if (host.empty() || is_directory(host)) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC);
  return fd < 0 ? HFILE_ERROR : add_handle(fd);
}

HFILE WINAPI _lcreat(LPCSTR path, int) {
  if (desktop::call_fails(desktop::Call::open)) return HFILE_ERROR;
  std::string host = resolve_valid(path);
  if (host.empty() || is_directory(host)) return HFILE_ERROR;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return HFILE_ERROR;
  desktop::file_created(path, host);
  return add_handle(fd);
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
  int fd = fd_of(file);
  if (fd < 0 || desktop::call_fails(desktop::Call::read)) return static_cast<UINT>(HFILE_ERROR);
  UINT done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) return static_cast<UINT>(HFILE_ERROR);
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  int fd = fd_of(file);
  if (fd < 0 || desktop::call_fails(desktop::Call::write)) return static_cast<UINT>(HFILE_ERROR);
  UINT allowed = count;
  long long& space = files().disk_space;
  if (space >= 0 && static_cast<long long>(allowed) > space) allowed = static_cast<UINT>(space);
  UINT done = 0;
  while (done < allowed) {
    ssize_t n = write(fd, buffer + done, allowed - done);
    if (n <= 0) return static_cast<UINT>(HFILE_ERROR);
    done += static_cast<UINT>(n);
  }
  if (space >= 0) space -= done;
  return done;
}

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
  int fd = fd_of(file);
  if (fd < 0) return HFILE_ERROR;
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t at = lseek(fd, offset, whence);
  if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
  return static_cast<LONG>(at);
}

HFILE WINAPI _lclose(HFILE file) {
  int fd = fd_of(file);
  if (fd < 0) {
    desktop::complain("_lclose on a handle that is not open");
    return HFILE_ERROR;
  }
  close(fd);
  files().handles.erase(file);
  return 0;
}

// ---- Folders and names ----

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA found) {
  if (!name) return INVALID_HANDLE_VALUE;
  WindowsPath path = parse(name);
  if (!path.valid || path.components.empty()) return INVALID_HANDLE_VALUE;
  std::string pattern = path.components.back();
  std::string host;
  if (pattern.find_first_of("*?") != std::string::npos) {
    path.components.pop_back();
    std::string folder = resolve(path);
    if (folder.empty()) return INVALID_HANDLE_VALUE;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0) {
          host = folder + "/" + entry->d_name;
          break;
        }
      }
      closedir(dir);
    }
  } else {
    host = resolve(path);
    struct stat st;
    if (!host.empty() && stat(host.c_str(), &st) != 0) host.clear();
  }
  if (host.empty()) return INVALID_HANDLE_VALUE;
  fill_find_data(host, found);
  uintptr_t search = files().next_search++;
  files().searches.insert(search);
  return reinterpret_cast<HANDLE>(search);
}

BOOL WINAPI FindClose(HANDLE search) {
  if (!files().searches.erase(reinterpret_cast<uintptr_t>(search))) {
    desktop::complain("FindClose on a handle that is not a search");
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (desktop::call_fails(desktop::Call::create_directory)) return FALSE;
  std::string host = resolve_valid(path);
  if (host.empty()) return FALSE;
  return mkdir(host.c_str(), 0755) == 0;
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
  WindowsPath path = parse(root ? root : files().current_directory);
  if (!path.valid) return DRIVE_NO_ROOT_DIR;
  if (!path.drive) return files().unc_root.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_REMOTE;
  auto it = files().drives.find(path.drive);
  return it == files().drives.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, LPDWORD serial,
                                  LPDWORD component_length, LPDWORD flags, LPSTR file_system,
                                  DWORD file_system_size) {
  WindowsPath path = parse(root ? root : files().current_directory);
  if (!path.valid || !path.drive) return FALSE;
  auto it = files().drives.find(path.drive);
  if (it == files().drives.end()) return FALSE;
  std::string text = it->second.label;
  if (text.empty()) {
    std::ifstream in(it->second.folder + "/.windows-label");
    std::getline(in, text);
  }
  if (label && label_size) {
    std::strncpy(label, text.c_str(), label_size - 1);
    label[label_size - 1] = 0;
  }
  if (serial) *serial = 0x1234ABCD;
  if (component_length) *component_length = 255;
  if (flags) *flags = 0;
  if (file_system && file_system_size) std::strncpy(file_system, "FAT", file_system_size);
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  const std::string& current = files().current_directory;
  if (size < current.size() + 1) return static_cast<DWORD>(current.size() + 1);
  std::memcpy(buffer, current.c_str(), current.size() + 1);
  return static_cast<DWORD>(current.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  if (!path) return FALSE;
  WindowsPath parsed = parse(path);
  if (!parsed.valid) return FALSE;
  std::string host = resolve(parsed);
  if (host.empty() || !is_directory(host)) return FALSE;
  files().current_directory = to_text(parsed);
  return TRUE;
}

// ---- File times ----

BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME file_time) {
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  int second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
  static const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1) return FALSE;
  if (day > days_in_month[month - 1] + (month == 2 && leap ? 1 : 0)) return FALSE;
  if (hour > 23 || minute > 59 || second > 59) return FALSE;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  long long seconds = timegm(&tm);  // no zone: the value stays in the archive's local time
  set_file_time_value(file_time, kUnixEpochInFileTime + seconds * 10000000LL);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  long long value = file_time_value(*local) - kUnixEpochInFileTime;
  time_t seconds = static_cast<time_t>(value / 10000000LL);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  tm.tm_isdst = -1;  // the host's own zone decides, as it does for the reference tools
  time_t universal = mktime(&tm);
  set_file_time_value(utc, kUnixEpochInFileTime + static_cast<long long>(universal) * 10000000LL +
                               value % 10000000LL);
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                        const FILETIME* write) {
  (void)creation;
  int fd = fd_of(static_cast<HFILE>(reinterpret_cast<intptr_t>(file)));
  if (fd < 0) return FALSE;
  timespec times[2];
  const FILETIME* given[2] = {access, write};
  for (int i = 0; i < 2; i++) {
    if (!given[i]) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    long long value = file_time_value(*given[i]) - kUnixEpochInFileTime;
    times[i].tv_sec = static_cast<time_t>(value / 10000000LL);
    times[i].tv_nsec = static_cast<long>((value % 10000000LL) * 100);
  }
  return futimens(fd, times) == 0;
}

// ---- Test interface ----

namespace desktop {

void reset_files() {
  FileState& state = files();
  for (auto& [handle, fd] : state.handles) close(fd);
  state = FileState{};
}

void map_drive(char letter, const std::string& host_folder, UINT type, const std::string& label) {
  char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  files().drives[key] = Drive{host_folder, type, label};
}

void unmap_drive(char letter) {
  files().drives.erase(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

void map_unc_root(const std::string& host_folder) {
  files().unc_root = host_folder;
}

std::string host_path(const std::string& windows_path) {
  return resolve(parse(windows_path));
}

void set_disk_space(long long bytes) {
  files().disk_space = bytes;
}

size_t open_files() {
  return files().handles.size();
}

}  // namespace desktop
