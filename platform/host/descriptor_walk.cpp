// Host paths below the folder where links are refused, reached by descriptors from that folder's
// own without following a symbolic link; elsewhere the plain system calls.
#include "platform/host/descriptor_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/files_internal.h"

namespace desktop {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder where links are refused, opened the first time a path below it is reached (the run
// may make it first) and held until the remembered folders hear that it moved or went. It may
// itself be reached through a link: the user named it.
struct RefusingFolder {
  std::string path;
  int fd = -1;
};

RefusingFolder& refusing() {
  static RefusingFolder folder;
  return folder;
}

int refusing_fd() {
  RefusingFolder& r = refusing();
  const std::string& path = files().links_refused_below;
  if (r.fd >= 0 && r.path == path) return r.fd;
  release_refusing_folder();
  r.fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (r.fd < 0) return -1;
  r.path = path;
  folder_held_open(path);
  return r.fd;
}

// openat2 walks the rest of a path in one call, and refuses a link anywhere in it. Kernels before
// 5.6 lack it; SFX_DESKTOP_NO_OPENAT2=1 takes the walk name by name, as on those.
bool openat2_offered() {
  static const bool offered = [] {
    const char* off = std::getenv("SFX_DESKTOP_NO_OPENAT2");
    if (off && off[0] == '1') return false;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
    if (fd < 0) return false;
    close(static_cast<int>(fd));
    return true;
  }();
  return offered;
}

int open_beneath(int folder, const char* rest, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, folder, rest, &how, sizeof how));
}

void record_link(std::string_view link) {
  std::string& refused = files().link_refused;
  // The first link stops the run; it is the one to name.
  if (refused.empty()) refused = link;
}

bool link_met() {
  return !files().link_refused.empty();
}

bool is_link(int folder, const char* name) {
  struct stat st;
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A descriptor that the walk opened, closed when done with, or one that is held elsewhere.
class Reached {
 public:
  Reached() = default;
  Reached(const Reached&) = delete;
  Reached& operator=(const Reached&) = delete;
  ~Reached() {
    if (owned_) close(fd_);
  }
  void hold(int fd, bool owned) {
    if (owned_) close(fd_);
    fd_ = fd;
    owned_ = owned && fd >= 0;
  }
  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    if (!owned_) return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    owned_ = false;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
};

// Opens the folders of path[from, end) one by one from `start`, each without following a link.
// A link on the way is recorded; then, or when a name is missing, -1 with errno.
int walk_names(int start, const char* path, size_t from, size_t end) {
  Reached folder;
  folder.hold(start, false);
  std::string name;
  for (size_t at = from; at < end;) {
    const char* slash = static_cast<const char*>(std::memchr(path + at, '/', end - at));
    const size_t stop = slash ? static_cast<size_t>(slash - path) : end;
    name.assign(path + at, stop - at);
    const int next = openat(folder.fd(), name.c_str(), kFolderFlags);
    if (next < 0) {
      int error = errno;
      if ((error == ENOTDIR || error == ELOOP) && is_link(folder.fd(), name.c_str())) {
        record_link(std::string_view(path, stop));
        error = ELOOP;
      }
      errno = error;
      return -1;
    }
    folder.hold(next, true);
    at = stop + 1;
  }
  return folder.release();
}

// The folder path[0, end), below or at the folder where links are refused: from the nearest
// folder above it that holds a descriptor of itself, or from the refusing folder, the rest is
// opened without following a link. False, with errno, when it cannot be reached.
bool reach(const char* path, size_t end, Reached& folder) {
  const size_t top = files().links_refused_below.size();
  size_t at = end;
  int start = -1;
  for (; at > top; at = std::string_view(path, at).rfind('/')) {
    start = folder_descriptor(std::string_view(path, at));
    if (start >= 0) break;
  }
  if (start < 0) {
    start = refusing_fd();
    at = top;
    if (start < 0) return false;
  }
  if (at == end) {
    folder.hold(start, false);
    return true;
  }
  if (openat2_offered()) {
    const std::string rest(path + at + 1, end - at - 1);
    const int fd = open_beneath(start, rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    // A link on the way (named by the walk below), or a rename seen meanwhile (EAGAIN, EXDEV).
    const bool walk_again = fd < 0 && (errno == ELOOP || errno == EAGAIN || errno == EXDEV);
    if (!walk_again) {
      folder.hold(fd, true);
      return fd >= 0;
    }
  }
  const int fd = walk_names(start, path, at + 1, end);
  folder.hold(fd, true);
  return fd >= 0;
}

// Runs `call(folder, name)` on the folder that holds path's last name, reached as above.
template <typename Call>
auto in_folder_of(const char* path, Call call) -> decltype(call(0, path)) {
  const char* last = std::strrchr(path, '/');
  Reached folder;
  if (!reach(path, static_cast<size_t>(last - path), folder)) return -1;
  return call(folder.fd(), last + 1);
}

bool writes(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

}  // namespace

bool below_refused_links(std::string_view host) {
  const std::string& below = files().links_refused_below;
  return !below.empty() && host.size() > below.size() &&
         host.compare(0, below.size(), below) == 0 && host[below.size()] == '/';
}

int host_lstat(const char* path, struct stat* st) {
  if (!below_refused_links(path)) return lstat(path, st);
  // A remembered folder is the folder it held when it was remembered, until its watch hears
  // otherwise; and an extraction asks for the status of the folder it writes into before every
  // file.
  const int self = folder_descriptor(path);
  if (self >= 0) return fstat(self, st);
  return in_folder_of(path, [st](int folder, const char* name) {
    return fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW);
  });
}

int host_stat(const char* path, struct stat* st) {
  if (!below_refused_links(path)) return stat(path, st);
  const int self = folder_descriptor(path);
  if (self >= 0) return fstat(self, st);
  return in_folder_of(path,
                      [st](int folder, const char* name) { return fstatat(folder, name, st, 0); });
}

int host_open(const char* path, int flags, mode_t mode) {
  if (!below_refused_links(path)) return open(path, flags | O_CLOEXEC, mode);
  if (writes(flags) && link_met()) {
    errno = ELOOP;
    return -1;
  }
  return in_folder_of(path, [path, flags, mode](int folder, const char* name) {
    const int fd = openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // O_NOFOLLOW refuses a link with ELOOP, or with ENOTDIR where a folder is asked for.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR) && is_link(folder, name)) {
      record_link(path);
      errno = ELOOP;
    }
    return fd;
  });
}

int host_mkdir(const char* path, mode_t mode) {
  if (!below_refused_links(path)) return mkdir(path, mode);
  if (link_met()) {
    errno = ELOOP;
    return -1;
  }
  return in_folder_of(path, [path, mode](int folder, const char* name) {
    if (mkdirat(folder, name, mode) == 0) return 0;
    // mkdirat never follows a link; but a folder asked for where a link lies is one to refuse.
    const int error = errno;
    if (error == EEXIST && is_link(folder, name)) record_link(path);
    errno = error;
    return -1;
  });
}

DIR* host_opendir(const char* path) {
  if (!below_refused_links(path)) return opendir(path);
  // A remembered folder is read through the descriptor it holds, which its watch is set through
  // too, so /proc is there. fdopendir() would ask the system three times more than opendir()
  // does, for each folder an extraction makes.
  const int self = folder_descriptor(path);
  if (self >= 0) return opendir(("/proc/self/fd/" + std::to_string(self)).c_str());
  const int fd = host_open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (!dir) close(fd);
  return dir;
}

int host_statfs(const char* path, struct statfs* fs) {
  if (!below_refused_links(path)) return statfs(path, fs);
  Reached folder;
  if (!reach(path, std::strlen(path), folder)) return -1;
  return fstatfs(folder.fd(), fs);
}

int hold_folder(std::string_view host, const struct stat& st) {
  if (!below_refused_links(host)) return -1;
  const std::string path(host);
  Reached folder;
  struct stat now;
  if (!reach(path.c_str(), path.size(), folder) || fstat(folder.fd(), &now) != 0) return -1;
  // Another folder put in its place since lstat() described it is not the one remembered.
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return -1;
  return folder.release();
}

void release_refusing_folder() {
  RefusingFolder& r = refusing();
  if (r.fd >= 0) close(r.fd);
  r = RefusingFolder{};
}

}  // namespace desktop
