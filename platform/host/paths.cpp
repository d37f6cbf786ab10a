// Windows paths on the simulated desktop: taken apart as Windows resolves them, and found in the
// host folders that drive letters and the UNC root map to.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/descriptor_walk.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"

namespace desktop {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The text up to the next separator from `at`, which moves past it (to the end, at the last).
inline std::string_view next_part(std::string_view text, size_t& at) {
  size_t end = at;
  while (end < text.size() && !is_separator(text[end])) end++;
  std::string_view part = text.substr(at, end - at);
  at = end + 1;
  return part;
}

// Appends the components of `text` as Windows resolves them: "." is dropped, ".." climbs but
// never above the root, and a component loses its trailing dots and blanks. Which of the last
// two Windows does first is taken the unsafe way round: ".. " and "..." climb as ".." does, so
// that tests of what stays inside a folder see the worst a real system could do. Every lookup of
// a path comes through here, so the text is taken apart in place.
void append_components(WindowsPath& path, std::string_view text) {
  path.components.reserve(path.components.size() + 16);
  for (size_t at = 0; at <= text.size();) {
    const std::string_view part = next_part(text, at);
    size_t kept = part.size();
    while (kept > 0 && (part[kept - 1] == '.' || part[kept - 1] == ' ')) kept--;
    if (kept == 0) {
      bool climbs = std::count(part.begin(), part.end(), '.') >= 2;
      if (climbs && !path.components.empty()) path.components.pop_back();
      continue;
    }
    path.components.emplace_back(part.data(), kept);
  }
}

WindowsPath parse_absolute(std::string_view text) {
  WindowsPath path;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    size_t at = 2;
    const std::string_view server = next_part(text, at);
    if (at > text.size()) return path;  // no share
    const std::string_view share = next_part(text, at);
    if (server.empty() || share.empty()) return path;
    path.server = server;
    path.share = share;
    if (at <= text.size()) append_components(path, text.substr(at));
    path.valid = true;
    return path;
  }
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    path.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    append_components(path, text.substr(2));
    path.valid = true;
  }
  return path;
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

// Names Windows refuses to create or open.
bool name_is_valid(const WindowsPath& path) {
  if (!path.valid) return false;
  for (const std::string& c : path.components) {
    for (unsigned char ch : c) {
      if (ch < 0x20) return false;
      switch (ch) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
          return false;
      }
    }
  }
  return true;
}

}  // namespace

static WindowsPath parse_text(std::string_view text) {
  if (text.empty()) return WindowsPath{};
  bool unc = text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
  bool drive = text.size() >= 2 && text[1] == ':';
  if (unc) return parse_absolute(text);
  // Most paths start at a drive's root and need no current folder: it is left unparsed.
  bool rooted = drive && text.size() >= 3 && is_separator(text[2]);
  if (rooted) return parse_absolute(text);
  WindowsPath base = parse_absolute(files().current_directory);
  if (drive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // "X:name" is relative to the current folder when that is on drive X, else to X's root.
    if (base.drive != letter) return parse_absolute(text);
    append_components(base, text.substr(2));
    return base;
  }
  if (is_separator(text[0])) base.components.clear();
  append_components(base, text);
  return base;
}

WindowsPath parse_utf8(std::string_view text) {
  WindowsPath path = parse_text(text);
  path.trailing_separator = !text.empty() && is_separator(text.back());
  return path;
}

WindowsPath parse(std::string_view ansi) {
  std::string room;
  const std::string_view utf8 = utf8_of_ansi(ansi, room);
  WindowsPath path = parse_utf8(utf8);
  // Given back as it came, the text is ASCII; so is the current folder it may stand on.
  path.ascii = utf8.data() == ansi.data() && files().current_directory_ascii;
  return path;
}

std::string device_name(const WindowsPath& path) {
  if (!path.valid || path.components.empty()) return "";
  return device_stem(path.components.back());
}

std::string device_stem(std::string_view last) {
  // Looked at in place: every open and folder call asks, and few names are devices.
  if (last.empty() || !std::strchr("cCpPaAnNlL", last[0])) return "";
  std::string_view stem = last.substr(0, last.find('.'));
  const size_t kept = stem.find_last_not_of(' ');
  stem = stem.substr(0, kept == std::string_view::npos ? 0 : kept + 1);
  if (stem.size() < 3 || stem.size() > 7) return "";
  char upper[8] = {};
  for (size_t i = 0; i < stem.size(); i++)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[i])));
  const std::string_view name(upper, stem.size());
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices) {
    if (name == device) return std::string(stem);
  }
  bool numbered = name.size() == 4 && name[3] >= '1' && name[3] <= '9' &&
                  (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0);
  return numbered ? std::string(stem) : "";
}

// A UTF-8 text's length in UTF-16 units: one for each character, two beyond the BMP.
static size_t utf16_length(const std::string& text) {
  size_t length = text.size();
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    length -= (b & 0xC0) == 0x80;
    length += b >= 0xF0;
  }
  return length;
}

size_t text_length(const WindowsPath& path) {
  const auto length_of = [&path](const std::string& text) {
    return path.ascii ? text.size() : utf16_length(text);
  };
  size_t length = path.drive ? 2 : 2 + length_of(path.server) + 1 + length_of(path.share);
  if (path.components.empty()) return path.drive ? length + 1 : length;
  for (const std::string& c : path.components) length += 1 + length_of(c);
  return length;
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

bool plain_host_path(const char* text, std::string& host) {
  if (!std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
      !is_separator(text[2]))
    return false;
  auto drive =
      files().drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  if (drive == files().drives.end() || drive->second.folder.empty()) return false;
  const std::string& root = drive->second.folder;
  // The text after the drive, copied whole and then checked and turned round in place.
  const size_t from = root == "/" ? 0 : root.size();
  host.assign(root, 0, from);
  // Read as Unicode before it is taken apart, as parse() reads it.
  std::string room;
  host.append(utf8_of_ansi(text + 2, room));
  size_t last = 0;
  for (size_t at = from; at < host.size(); at++) {
    const char c = host[at];
    if (c == '*' || c == '?') return false;
    if (!is_separator(c)) continue;
    // Empty components, "." and "..", and trailing dots and blanks are what parse() changes.
    if (at > from && (host[at - 1] == '.' || host[at - 1] == ' ' || is_separator(host[at - 1])))
      return false;
    host[at] = '/';
    last = at + 1;
  }
  const char end = host.back();
  if (last == 0 || last == host.size() || end == '.' || end == ' ') return false;
  return device_stem(std::string_view(host).substr(last)).empty();
}

// True when the nearest remembered folder above the first `top` components keeps its names and
// the next component is not among them in any case: nothing at or below it is there, and the
// path stays as written. Only what is remembered is asked, never the system, and no folder's
// names are read for it (a folder such as /tmp is costly to start following).
static bool below_a_missing_name(const std::string& written, const size_t* ends,
                                 const WindowsPath& path, size_t top) {
  for (size_t k = top; k-- > 0;) {
    const size_t end = k == 0 ? ends[0] - path.components[0].size() - 1 : ends[k - 1];
    const std::string_view folder =
        end == 0 ? std::string_view("/") : std::string_view(written).substr(0, end);
    struct stat st;
    if (find_known_folder(folder, &st) < 0) continue;
    std::string name;
    return find_already_listed(folder, path.components[k].c_str(), name) == 0;
  }
  return false;
}

std::string resolve(const WindowsPath& path, struct stat* status, bool* status_known,
                    bool refreshed) {
  if (status_known) *status_known = false;
  std::string host = root_folder(path);
  if (host.empty()) return "";
  if (path.components.empty()) return host;
  // An extraction resolves every folder of every entry's path, so the components are not looked
  // up one by one from the root: when the longest prefix that exists as written is found, every
  // shorter one exists as written too (the system walked through them), and the walk below
  // would have kept each of them unchanged. It goes on from there.
  std::string written;
  size_t length = host.size();
  for (const std::string& component : path.components) length += 1 + component.size();
  written.reserve(length);
  if (host != "/") written = host;
  // Where each component's prefix ends in `written`; on the stack for all but the longest paths.
  const size_t n = path.components.size();
  size_t few[64];
  std::vector<size_t> many(n > 64 ? n : 0);
  size_t* ends = n > 64 ? many.data() : few;
  for (size_t i = 0; i < n; i++) {
    written += '/';
    written += path.components[i];
    ends[i] = written.size();
  }
  size_t known = n;
  struct stat st;
  if (!refreshed) refresh_known_folders();
  // A name in a folder remembered with its names is answered by them: without the system when
  // its status is not asked for, else with one look at the name as the folder holds it.
  const int remembered = status ? find_known_folder(written, &st) : -1;
  if (remembered > 0) {
    *status = st;
    *status_known = true;
    return written;
  }
  // A remembered folder whose status is to be asked for is looked at below, as written.
  if (remembered < 0) {
    const size_t folder_end = n >= 2 ? ends[n - 2] : ends[0] - path.components[0].size() - 1;
    std::string_view folder =
        folder_end == 0 ? std::string_view("/") : std::string_view(written).substr(0, folder_end);
    std::string name;
    const int listed = find_listed(folder, path.components.back().c_str(), name);
    if (listed == 0) return status ? "" : written;
    if (listed > 0) {
      written.replace(folder_end + 1, std::string::npos, name);
      if (!status) return written;
      if (host_lstat(written.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) folder_seen(written, &st);
        if (!S_ISLNK(st.st_mode)) {
          *status = st;
          *status_known = true;
        }
      }
      return written;
    }
  }
  for (; known > 0; known--) {
    const size_t end = ends[known - 1];
    int remembered = find_known_folder(std::string_view(written).substr(0, end), &st);
    if (remembered > 0) break;
    // A folder above the name, or the name itself when its status is not asked for.
    if (remembered == 0 && (known < n || !status)) break;
    // The prefix is ended in place for the system, and given back its separator after.
    const char separator = written[end];
    written[end] = '\0';
    const bool found = host_lstat(written.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) folder_seen(written.c_str(), &st);
    written[end] = separator;
    if (found) break;
    // A test run looks up every folder of paths under a folder that is not there; each would
    // otherwise be asked of the system on the way up to the first that is.
    if (known == n && n >= 2 && below_a_missing_name(written, ends, path, n - 1)) return written;
  }
  if (known == n) {
    if (status && !S_ISLNK(st.st_mode)) {
      *status = st;
      *status_known = true;
    }
    return written;
  }
  if (known > 0) host = written.substr(0, ends[known - 1]);
  bool found_in_folder = true;
  for (size_t i = known; i < path.components.size(); i++) {
    const std::string& component = path.components[i];
    std::string exact = (host == "/" ? "" : host) + "/" + component;
    if (i > known && !found_in_folder) {
      // Below a name that is not there, nothing is: the rest stays as written. A test run
      // names every file under a folder that does not exist, and each lookup used to ask the
      // system once or twice for every folder of the path.
      host = exact;
      continue;
    }
    // The first component after the known prefix has just been looked for.
    bool missing = i == known || host_lstat(exact.c_str(), &st) != 0;
    std::string name;
    int listed = missing ? find_listed(host, component.c_str(), name) : 0;
    found_in_folder = !missing || listed > 0;
    if (listed > 0) exact = (host == "/" ? "" : host) + "/" + name;
    if (listed < 0) {
      if (DIR* dir = host_opendir(host.c_str())) {
        while (dirent* entry = readdir(dir)) {
          if (same_but_case(entry->d_name, component.c_str())) {
            exact = (host == "/" ? "" : host) + "/" + entry->d_name;
            found_in_folder = true;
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

std::string resolve_valid(LPCSTR ansi) {
  if (!ansi) return "";
  return resolve_valid(parse(ansi));
}

std::string resolve_valid(const WindowsPath& path) {
  if (!name_is_valid(path)) return "";
  return resolve(path);
}

bool is_directory(const std::string& host) {
  struct stat st;
  return host_stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Test interface ----

void map_drive(char letter, const std::string& host_folder, UINT type, const std::string& label) {
  char key = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  files().drives[key] = Drive{host_folder, type, utf8_text(label)};
}

void unmap_drive(char letter) {
  files().drives.erase(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

void insert_medium(char letter, const std::string& host_folder, const std::string& label) {
  map_drive(letter, host_folder, DRIVE_REMOVABLE, label);
}

void eject_medium(char letter) {
  map_drive(letter, "", DRIVE_REMOVABLE);
}

void map_unc_root(const std::string& host_folder) {
  files().unc_root = host_folder;
}

std::string host_path(const std::string& windows_path) {
  return resolve(parse(windows_path));
}

}  // namespace desktop

DWORD WINAPI GetFullPathNameA(LPCSTR text, DWORD size, LPSTR buffer, LPSTR* file_part) {
  if (file_part) *file_part = nullptr;
  if (!text || !*text) return 0;
  std::string room;
  const std::string_view utf8 = desktop::utf8_of_ansi(text, room);
  desktop::WindowsPath path = desktop::parse_utf8(utf8);
  if (!path.valid) return 0;
  std::string device = desktop::device_name(path);
  std::string full;
  bool named = false;  // the result ends in a name that file_part points at
  if (!device.empty()) {
    full = "\\\\.\\" + device;
  } else {
    full = desktop::to_text(path);
    // A share's root keeps the separator that followed it.
    if (!path.drive && path.components.empty() && utf8.size() > full.size()) full += '\\';
    if (path.trailing_separator && full.back() != '\\') full += '\\';
    named = full.back() != '\\';
  }
  std::string ansi_room;
  const std::string_view ansi = desktop::ansi_of_utf8(full, ansi_room);
  if (size <= ansi.size()) return static_cast<DWORD>(ansi.size() + 1);
  std::memcpy(buffer, ansi.data(), ansi.size());
  buffer[ansi.size()] = 0;
  if (file_part && named) {
    // The name's place in the program's bytes, where a trail byte may be a backslash: the length
    // of the folder before it, written in the code page.
    const size_t folder = full.find_last_of('\\') + 1;
    std::string folder_room;
    *file_part =
        buffer +
        desktop::ansi_of_utf8(std::string_view(full).substr(0, folder), folder_room).size();
  }
  return static_cast<DWORD>(ansi.size());
}
