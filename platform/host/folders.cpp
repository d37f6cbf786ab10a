// Folders on the simulated desktop: finding a name, making a folder, the drives' types and labels,
// and the current folder.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/descriptor_walk.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"

using desktop::files;
using desktop::is_directory;
using desktop::parse;
using desktop::resolve;
using desktop::resolve_valid;
using desktop::WindowsPath;

namespace {

// `known`, when given, is what stat() has just said of `host`.
void fill_find_data(const std::string& host, LPWIN32_FIND_DATAA found,
                    const struct stat* known = nullptr) {
  std::memset(found, 0, sizeof *found);
  struct stat st;
  if (known) st = *known;
  if (known || desktop::host_stat(host.c_str(), &st) == 0) {
    found->dwFileAttributes =
        S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    found->ftLastWriteTime = desktop::from_timespec(st.st_mtim);
    found->ftLastAccessTime = desktop::from_timespec(st.st_atim);
    found->ftCreationTime = found->ftLastWriteTime;
    found->nFileSizeLow = static_cast<DWORD>(st.st_size);
    found->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
  }
  // The record is zero-filled above, so the name needs no padding after it. The host's UTF-8 is
  // written in the code page, a character it lacks as '?'.
  std::string room;
  const std::string_view name =
      desktop::ansi_of_utf8(std::string_view(host).substr(host.rfind('/') + 1), room);
  std::memcpy(found->cFileName, name.data(), std::min<size_t>(name.size(), MAX_PATH - 1));
}

// Searches are few and short-lived (every lookup closes its own), so a list beats a tree that
// allocates a node for each.
HANDLE open_search() {
  const uintptr_t search = files().next_search++;
  files().searches.push_back(search);
  return reinterpret_cast<HANDLE>(search);
}

}  // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA found) {
  if (!name) return INVALID_HANDLE_VALUE;
  if (files().discard_output && desktop::find_unwritten(name, found)) return open_search();
  // Most lookups name, by a plain path, a folder this run has found or made: answered from
  // what is remembered, without taking the path apart.
  // Kept from call to call, so that building the path allocates nothing once it has grown.
  static std::string plain;
  const bool refreshed = desktop::plain_host_path(name, plain);
  if (refreshed) {
    desktop::refresh_known_folders();
    struct stat st;
    const int remembered = desktop::find_known_folder(plain, &st);
    // A remembered folder whose status is to be asked for is asked as written, as resolve()
    // would; anything else it now is, is left to resolve().
    bool answered = remembered > 0;
    if (remembered == 0 && desktop::host_lstat(plain.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      desktop::folder_seen(plain, &st);
      answered = true;
    }
    if (answered) {
      fill_find_data(plain, found, &st);
      return open_search();
    }
  }
  WindowsPath path = parse(name);
  if (!path.valid || path.components.empty() || path.trailing_separator) {
    return INVALID_HANDLE_VALUE;
  }
  std::string device = desktop::device_name(path);
  if (!device.empty()) {
    // A device is found as a file of its own name, wherever the path puts it.
    std::memset(found, 0, sizeof *found);
    found->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    std::strncpy(found->cFileName, device.c_str(), MAX_PATH - 1);
    return open_search();
  }
  std::string host;
  struct stat st;
  bool status_known = false;
  if (path.components.back().find_first_of("*?") != std::string::npos) {
    const std::string pattern = path.components.back();
    path.components.pop_back();
    std::string folder = resolve(path);
    if (folder.empty()) return INVALID_HANDLE_VALUE;
    if (DIR* dir = desktop::host_opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (desktop::matches_wildcards(pattern.c_str(), entry->d_name)) {
          host = folder + "/" + entry->d_name;
          break;
        }
      }
      closedir(dir);
    }
  } else {
    host = resolve(path, &st, &status_known, refreshed);
    if (!host.empty() && !status_known) {
      // A link whose target is missing is still a name in its folder: Windows finds it.
      if (desktop::host_stat(host.c_str(), &st) != 0) {
        if (desktop::host_lstat(host.c_str(), &st) == 0) {
          st.st_size = 0;  // the link's own size is the text of its target
        } else {
          host.clear();
        }
      }
      status_known = true;
    }
  }
  if (host.empty()) return INVALID_HANDLE_VALUE;
  fill_find_data(host, found, status_known ? &st : nullptr);
  return open_search();
}

BOOL WINAPI FindClose(HANDLE search) {
  std::vector<uintptr_t>& open = files().searches;
  for (size_t i = 0; i < open.size(); i++) {
    if (open[i] == reinterpret_cast<uintptr_t>(search)) {
      open[i] = open.back();
      open.pop_back();
      return TRUE;
    }
  }
  desktop::complain("FindClose on a handle that is not a search");
  return FALSE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (desktop::call_fails(desktop::Call::create_directory)) return FALSE;
  if (!path) return FALSE;
  WindowsPath parsed = parse(path);
  if (!parsed.valid || !desktop::device_name(parsed).empty()) return FALSE;
  if (desktop::text_length(parsed) > desktop::kLongestFolderPath) return FALSE;
  std::string host = resolve_valid(parsed);
  if (host.empty()) return FALSE;
  if (files().discard_output) return desktop::make_unwritten(host, true);
  if (desktop::write_refused(host) || desktop::host_mkdir(host.c_str(), 0755) != 0) return FALSE;
  desktop::folder_made(host);
  return TRUE;
}

UINT WINAPI GetDriveTypeA(LPCSTR root) {
  WindowsPath path = root ? parse(root) : desktop::parse_utf8(files().current_directory);
  // Only a root names a drive ("X:" is taken as "X:\\", no argument as the current drive's);
  // any folder below one is no root.
  bool bare_drive = root && std::strlen(root) == 2 && root[1] == ':';
  if (!root || bare_drive) path.components.clear();
  if (!path.valid || !path.components.empty()) return DRIVE_NO_ROOT_DIR;
  if (!path.drive) return files().unc_root.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_REMOTE;
  auto it = files().drives.find(path.drive);
  return it == files().drives.end() ? DRIVE_NO_ROOT_DIR : it->second.type;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, LPDWORD serial,
                                  LPDWORD component_length, LPDWORD flags, LPSTR file_system,
                                  DWORD file_system_size) {
  // Only a volume's root names it ("C:\\", or "C:" as Wine also takes it); a folder below it fails
  // as Windows fails it (ERROR_DIR_NOT_ROOT); no root is the current folder's volume.
  WindowsPath path = root ? parse(root) : desktop::parse_utf8(files().current_directory);
  if (root) {
    const size_t length = std::strlen(root);
    const bool bare_drive = length == 2 && root[1] == ':';
    const bool separated = length > 0 && (root[length - 1] == '\\' || root[length - 1] == '/');
    if (!bare_drive && (!separated || !path.components.empty())) return FALSE;
  }
  if (!path.valid || !path.drive) return FALSE;
  auto it = files().drives.find(path.drive);
  // A drive without its medium has no volume to describe.
  if (it == files().drives.end() || it->second.folder.empty()) return FALSE;
  std::string text = it->second.label;
  if (text.empty()) {
    // Read with stdio: the C++ streams would bring their locales into every program linked
    // with the desktop.
    if (std::FILE* in = std::fopen((it->second.folder + "/.windows-label").c_str(), "r")) {
      for (int c; (c = std::getc(in)) != EOF && c != '\n';) text += static_cast<char>(c);
      std::fclose(in);
    }
  }
  if (label && label_size) {
    // Kept in UTF-8, as the label file is written.
    std::string room;
    const std::string ansi(desktop::ansi_of_utf8(text, room));
    std::strncpy(label, ansi.c_str(), label_size - 1);
    label[label_size - 1] = 0;
  }
  if (serial) *serial = 0x1234ABCD;
  if (component_length) *component_length = 255;
  const bool streams = it->second.named_streams;
  if (flags) *flags = streams ? FILE_NAMED_STREAMS : 0;
  if (file_system && file_system_size)
    std::strncpy(file_system, streams ? "NTFS" : "FAT", file_system_size);
  return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string room;
  const std::string_view current = desktop::ansi_of_utf8(files().current_directory, room);
  if (size < current.size() + 1) return static_cast<DWORD>(current.size() + 1);
  std::memcpy(buffer, current.data(), current.size());
  buffer[current.size()] = 0;
  return static_cast<DWORD>(current.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  if (!path) return FALSE;
  WindowsPath parsed = parse(path);
  if (!parsed.valid) return FALSE;
  std::string host = resolve(parsed);
  if (host.empty() || !is_directory(host)) return FALSE;
  files().current_directory = to_text(parsed);
  files().current_directory_ascii = desktop::is_ascii(files().current_directory);
  return TRUE;
}
