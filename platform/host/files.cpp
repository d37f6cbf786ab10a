// Files on the simulated desktop: Windows paths mapped onto host folders, and the handle calls.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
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

// The reads of a handle that no one can write to while it is open, taken from the file in large
// blocks: the program reads its own file a few bytes or one block at a time. While `at` is
// short of `end`, the descriptor stands `end - at` bytes ahead of where the caller has read to.
struct ReadAhead {
  std::vector<char> data;
  long long first = 0;  // the file offset of data[0]
  size_t at = 0, end = 0;
};

struct FileState {
  FileState() { drives['Z'] = Drive{"/", DRIVE_FIXED, ""}; }
  std::map<char, Drive> drives;
  std::string unc_root;
  std::string current_directory = "Z:\\";
  long long disk_space = -1;
  std::map<HFILE, int> handles;
  std::map<HFILE, ReadAhead> read_ahead;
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
  parts.reserve(16);
  size_t from = 0;
  for (size_t at; (at = text.find_first_of("\\/", from)) != std::string::npos; from = at + 1)
    parts.emplace_back(text, from, at - from);
  parts.emplace_back(text, from, std::string::npos);
  return parts;
}

WindowsPath parse_absolute(const std::string& text);

// Appends components as Windows resolves them: "." is dropped, ".." climbs but never above the
// root, and a component loses its trailing dots and blanks. Which of the last two Windows does
// first is taken the unsafe way round: ".. " and "..." climb as ".." does, so that tests of what
// stays inside a folder see the worst a real system could do.
void append_components(WindowsPath& path, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part.find_first_not_of(". ") == std::string::npos) {
      bool climbs = std::count(part.begin(), part.end(), '.') >= 2;
      if (climbs && !path.components.empty()) path.components.pop_back();
      continue;
    }
    path.components.emplace_back(part, 0, part.find_last_not_of(". ") + 1);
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
  // Most paths start at a drive's root and need no current folder: it is left unparsed.
  bool rooted = drive && text.size() >= 3 && (text[2] == '\\' || text[2] == '/');
  if (rooted) return parse_absolute(text.substr(0, 2) + "\\" + text.substr(2));
  WindowsPath base = parse_absolute(files().current_directory);
  if (drive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // "X:name" is relative to the current folder when that is on drive X, else to X's root.
    if (base.drive != letter) return parse_absolute(text.substr(0, 2) + "\\" + text.substr(2));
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

std::string lower(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// A name not found as written is looked for case-blind by reading its folder through, and an
// extraction does that for every new file: the cost grows with the square of a folder's size.
// So the folders read through are remembered, name by name. inotify keeps them exact: it
// queues every change to a watched folder, whoever makes it, before the call that makes it
// returns, and the queue is applied before each lookup. Where that cannot be relied on (a file
// system of another machine or of layers, no inotify, no more watches) the folder is read
// through as before.
class FolderListings {
 public:
  FolderListings() = default;
  FolderListings(const FolderListings&) = delete;
  FolderListings& operator=(const FolderListings&) = delete;
  ~FolderListings() {
    if (fd_ >= 0) close(fd_);
  }

  // The descriptor stays open: closing one waits until the kernel has retired its watches,
  // which takes far longer than removing them one by one.
  void reset() {
    for (const auto& [wd, listing] : listings_) inotify_rm_watch(fd_, wd);
    listings_.clear();
    names_ = 0;
  }

  // Small folders are quickly read through, and the watches cost the process some milliseconds
  // at its end, so listings are kept only once a folder read through was large.
  void folder_read(size_t entries) {
    if (fd_ < 0 && !failed_ && entries >= kWorthListing) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      failed_ = fd_ < 0;
    }
  }

  // 1 and the entry's name when exactly one entry of `folder` matches `component` case-blind,
  // 0 when none does, -1 when the folder is to be read through (also when several match: then
  // the first one the folder lists is the one).
  int find(const std::string& folder, const std::string& component, std::string& name) {
    if (fd_ < 0) return -1;
    int wd = inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0) return -1;
    drain();
    auto it = listings_.find(wd);
    if (it == listings_.end()) {
      make_room();
      it = listings_.emplace(wd, Listing{}).first;
      // A folder that cannot be listed keeps its watch, so that it is known the next time.
      it->second.usable = reliable(folder) && read_through(folder, it->second);
    }
    it->second.used = ++clock_;
    if (!it->second.usable) return -1;
    auto match = it->second.by_lower.find(lower(component));
    if (match == it->second.by_lower.end()) return 0;
    if (match->second.size() != 1) return -1;
    name = match->second.front();
    return 1;
  }

 private:
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
  static constexpr size_t kWorthListing = 200;
  static constexpr size_t kMaxFolders = 256;
  static constexpr size_t kMaxNames = 1000000;

  struct Listing {
    std::unordered_map<std::string, std::vector<std::string>> by_lower;  // exact names by case
    size_t names = 0;
    unsigned long long used = 0;
    bool usable = false;
  };
  using Iterator = std::unordered_map<int, Listing>::iterator;

  // Only file systems whose every change passes through this machine's kernel.
  static bool reliable(const std::string& folder) {
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case EXT4_SUPER_MAGIC:
      case TMPFS_MAGIC:
      case XFS_SUPER_MAGIC:
      case BTRFS_SUPER_MAGIC:
        return true;
      default:
        return false;
    }
  }

  void make_room() {
    while (listings_.size() >= kMaxFolders || (names_ >= kMaxNames && !listings_.empty())) {
      Iterator oldest = listings_.begin();
      for (Iterator it = listings_.begin(); it != listings_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      inotify_rm_watch(fd_, oldest->first);
      forget(oldest);
    }
  }

  // The watch is in place before the folder is read, so a change made meanwhile is either
  // read or queued, and adding a name twice or removing one never there changes nothing.
  bool read_through(const std::string& folder, Listing& listing) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) add(listing, entry->d_name);
    closedir(dir);
    return true;
  }

  void add(Listing& listing, const char* name) {
    std::vector<std::string>& same = listing.by_lower[lower(name)];
    if (std::find(same.begin(), same.end(), name) != same.end()) return;
    same.push_back(name);
    listing.names++;
    names_++;
  }

  void remove(Listing& listing, const char* name) {
    auto it = listing.by_lower.find(lower(name));
    if (it == listing.by_lower.end()) return;
    auto at = std::find(it->second.begin(), it->second.end(), name);
    if (at == it->second.end()) return;
    it->second.erase(at);
    if (it->second.empty()) listing.by_lower.erase(it);
    listing.names--;
    names_--;
  }

  void forget(Iterator it) {
    names_ -= it->second.names;
    listings_.erase(it);
  }

  void drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno != EAGAIN) {
        // Changes may have been lost: nothing remembered can be trusted any more.
        listings_.clear();
        names_ = 0;
        close(fd_);
        fd_ = -1;
        return;
      }
      if (n <= 0) return;
      for (char* p = buffer; p < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          reset();
          continue;
        }
        auto it = listings_.find(event->wd);
        if (it == listings_.end()) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
          forget(it);
          continue;
        }
        if (event->len == 0 || !it->second.usable) continue;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) add(it->second, event->name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) remove(it->second, event->name);
      }
      // The kernel hands out whole events while they fit: room left for the largest one
      // means the queue was empty.
      if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  std::unordered_map<int, Listing> listings_;
  size_t names_ = 0;
  unsigned long long clock_ = 0;
};

FolderListings& listings() {
  static FolderListings folders;
  return folders;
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
// When `status` is given and the result was found as written and is no symbolic link, it gets
// what stat() says of the result and `*status_known` is set; else `*status_known` is cleared.
std::string resolve(const WindowsPath& path, struct stat* status = nullptr,
                    bool* status_known = nullptr) {
  if (status_known) *status_known = false;
  std::string host = root_folder(path);
  if (host.empty()) return "";
  if (path.components.empty()) return host;
  // An extraction resolves every folder of every entry's path, so the components are not looked
  // up one by one from the root: when the longest prefix that exists as written is found, every
  // shorter one exists as written too (the system walked through them), and the walk below
  // would have kept each of them unchanged. It goes on from there.
  std::string written = host == "/" ? "" : host;
  std::vector<size_t> ends;  // where each component's prefix ends in `written`
  for (const std::string& component : path.components) {
    written += "/" + component;
    ends.push_back(written.size());
  }
  size_t known = path.components.size();
  struct stat st;
  for (; known > 0; known--) {
    if (lstat(written.substr(0, ends[known - 1]).c_str(), &st) == 0) break;
  }
  if (known == path.components.size()) {
    if (status && !S_ISLNK(st.st_mode)) {
      *status = st;
      *status_known = true;
    }
    return written;
  }
  if (known > 0) host = written.substr(0, ends[known - 1]);
  for (size_t i = known; i < path.components.size(); i++) {
    const std::string& component = path.components[i];
    std::string exact = (host == "/" ? "" : host) + "/" + component;
    // The first component after the known prefix has just been looked for.
    bool missing = i == known || lstat(exact.c_str(), &st) != 0;
    std::string name;
    int listed = missing ? listings().find(host, component, name) : 0;
    if (listed > 0) exact = (host == "/" ? "" : host) + "/" + name;
    if (listed < 0) {
      if (DIR* dir = opendir(host.c_str())) {
        size_t entries = 0;
        while (dirent* entry = readdir(dir)) {
          entries++;
          if (lower_equal(entry->d_name, component)) {
            exact = (host == "/" ? "" : host) + "/" + entry->d_name;
            break;
          }
        }
        closedir(dir);
        listings().folder_read(entries);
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

// `known`, when given, is what stat() has just said of `host`.
void fill_find_data(const std::string& host, LPWIN32_FIND_DATAA found,
                    const struct stat* known = nullptr) {
  std::memset(found, 0, sizeof *found);
  struct stat st;
  if (known) st = *known;
  if (known || stat(host.c_str(), &st) == 0) {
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

ReadAhead* read_ahead_of(HFILE file) {
  auto it = files().read_ahead.find(file);
  return it == files().read_ahead.end() ? nullptr : &it->second;
}

// Puts the descriptor back where the caller has read to, for a call that uses its position.
bool catch_up(int fd, ReadAhead* ahead) {
  if (!ahead || ahead->at == ahead->end) return true;
  long long where = ahead->first + static_cast<long long>(ahead->at);
  ahead->at = ahead->end = 0;
  return lseek(fd, where, SEEK_SET) == where;
}

const size_t kReadAheadSize = 64 * 1024;
const int kShareModes = 0x70, kShareExclusive = 0x10;

// ---- The handle calls ----

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (desktop::call_fails(desktop::Call::open)) return HFILE_ERROR;
  std::string host = resolve_valid(path);
  if (host.empty() || is_directory(host)) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return HFILE_ERROR;
  HFILE handle = add_handle(fd);
  // Windows lets no one write to the file while this handle is open, so what is read ahead
  // stays what the file holds.
  int share = mode & kShareModes;
  if (flags == O_RDONLY && (share == OF_SHARE_DENY_WRITE || share == kShareExclusive))
    files().read_ahead[handle].data.resize(kReadAheadSize);
  return handle;
}

HFILE WINAPI _lcreat(LPCSTR path, int) {
  if (desktop::call_fails(desktop::Call::open)) return HFILE_ERROR;
  std::string host = resolve_valid(path);
  // A folder needs no test of its own: opening it for writing fails.
  if (host.empty()) return HFILE_ERROR;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return HFILE_ERROR;
  desktop::file_created(path, host);
  return add_handle(fd);
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
  int fd = fd_of(file);
  if (fd < 0 || desktop::call_fails(desktop::Call::read)) return static_cast<UINT>(HFILE_ERROR);
  UINT done = 0;
  ReadAhead* ahead = read_ahead_of(file);
  while (ahead && done < count) {
    if (ahead->at == ahead->end) {
      if (count - done >= ahead->data.size()) break;  // as large as a block: read directly
      off_t first = lseek(fd, 0, SEEK_CUR);
      if (first < 0) return static_cast<UINT>(HFILE_ERROR);
      ssize_t n = read(fd, ahead->data.data(), ahead->data.size());
      if (n < 0) return static_cast<UINT>(HFILE_ERROR);
      if (n == 0) return done;
      ahead->first = first;
      ahead->at = 0;
      ahead->end = static_cast<size_t>(n);
    }
    size_t take = std::min<size_t>(count - done, ahead->end - ahead->at);
    std::memcpy(static_cast<char*>(buffer) + done, ahead->data.data() + ahead->at, take);
    ahead->at += take;
    done += static_cast<UINT>(take);
  }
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
  if (!catch_up(fd, read_ahead_of(file))) return static_cast<UINT>(HFILE_ERROR);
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
  ReadAhead* ahead = read_ahead_of(file);
  if (ahead && ahead->at < ahead->end && whence != SEEK_END) {
    // A place within the block read ahead is reached without the system.
    long long target =
        whence == SEEK_SET ? offset : ahead->first + static_cast<long long>(ahead->at) + offset;
    if (target >= ahead->first && target <= ahead->first + static_cast<long long>(ahead->end)) {
      ahead->at = static_cast<size_t>(target - ahead->first);
      return target > 0x7FFFFFFF ? HFILE_ERROR : static_cast<LONG>(target);
    }
  }
  if (!catch_up(fd, ahead)) return HFILE_ERROR;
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
  files().read_ahead.erase(file);
  return 0;
}

// ---- Folders and names ----

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA found) {
  if (!name) return INVALID_HANDLE_VALUE;
  WindowsPath path = parse(name);
  if (!path.valid || path.components.empty()) return INVALID_HANDLE_VALUE;
  std::string pattern = path.components.back();
  std::string host;
  struct stat st;
  bool status_known = false;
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
    host = resolve(path, &st, &status_known);
    if (!host.empty() && !status_known) {
      if (stat(host.c_str(), &st) != 0) host.clear();
      status_known = true;
    }
  }
  if (host.empty()) return INVALID_HANDLE_VALUE;
  fill_find_data(host, found, status_known ? &st : nullptr);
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
  listings().reset();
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
