// Files on the simulated desktop: the handle calls, reading ahead where no one can write, and the
// disk that fills up when a test says so.
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/descriptor_walk.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"

using desktop::fd_of;
using desktop::files;
using desktop::is_directory;
using desktop::ReadAhead;
using desktop::resolve_valid;

namespace {

HFILE add_handle(int fd) {
  HFILE handle = files().next_handle++;
  files().handles[handle] = fd;
  return handle;
}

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
// Writes are held from this offset of a file on, in blocks of this size, within space set aside
// this far ahead.
const long long kGatherFrom = 64 * 1024;
const size_t kGatherSize = 64 * 1024;
const long long kReserveStep = 1024 * 1024;

desktop::WriteGather* gather_of(HFILE file) {
  auto it = files().gathers.find(file);
  return it == files().gathers.end() ? nullptr : &it->second;
}

// Writes all of `count` bytes, or as many as the file system takes; -1 when it took none.
long long write_all(int fd, const char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, data + done, count - done);
    if (n <= 0) return done ? static_cast<long long>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<long long>(done);
}

bool write_out(int fd, desktop::WriteGather& g) {
  if (g.data.empty()) return true;
  long long n = write_all(fd, g.data.data(), g.data.size());
  if (n > 0) g.written += n;
  bool whole = n == static_cast<long long>(g.data.size());
  g.data.clear();
  return whole;
}

// Sets space aside for the next step of the file from `at`; false when the write is to go
// straight through.
bool reserve(int fd, desktop::WriteGather& g, long long at) {
  if (g.straight || at < kGatherFrom) return false;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, at, kReserveStep) != 0) {
    // Out of room (or past a size limit): this write goes through and gets its own answer.
    if (errno == EOPNOTSUPP || errno == ENOSYS) g.straight = true;
    return false;
  }
  g.reserved_to = at + kReserveStep;
  return true;
}
const int kShareModes = 0x70, kShareExclusive = 0x10;

// What a name to open reaches: a host file, a device, or nothing (an empty host path). Windows
// opens no file through a path that ends in a separator or is longer than MAX_PATH allows.
struct Target {
  std::string host;
  std::string device;
};

Target open_target(LPCSTR text) {
  if (!text) return {};
  desktop::WindowsPath path = desktop::parse(text);
  if (path.trailing_separator) return {};
  std::string device = desktop::device_name(path);
  if (!device.empty()) return {"", device};
  if (desktop::text_length(path) > desktop::kLongestFilePath) return {};
  return {resolve_valid(path), ""};
}

// Of the devices only NUL opens: it takes every write and reads as empty. The desktop has no
// console for a GUI program and no serial or parallel ports.
HFILE open_device(const std::string& name) {
  desktop::device_opened(name);
  if (name.size() != 3 || desktop::folded(name) != "nul") return HFILE_ERROR;
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  return fd < 0 ? HFILE_ERROR : add_handle(fd);
}

}  // namespace

namespace desktop {

int fd_of(HFILE file) {
  auto it = files().handles.find(file);
  return it == files().handles.end() ? -1 : it->second;
}

bool write_gathered(HFILE file) {
  WriteGather* g = gather_of(file);
  if (!g) return true;
  int fd = fd_of(file);
  if (!write_out(fd, *g)) return false;
  if (g->reserved_to <= g->written) return true;
  // Space set aside past the end is given back. Cutting a file to its own size still sets its
  // times, so they are put back as they were.
  g->reserved_to = g->written;
  struct stat st;
  if (fstat(fd, &st) != 0 || ftruncate(fd, st.st_size) != 0) return false;
  timespec times[2] = {st.st_atim, st.st_mtim};
  return futimens(fd, times) == 0;
}

FileState& files() {
  static FileState state;
  return state;
}

}  // namespace desktop

// ---- The handle calls ----

HFILE WINAPI _lopen(LPCSTR path, int mode) {
  if (desktop::call_fails(desktop::Call::open)) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  int stream;
  if (desktop::open_named_stream(path, flags, stream))
    return stream < 0 ? HFILE_ERROR : add_handle(stream);
  Target target = open_target(path);
  if (!target.device.empty()) return open_device(target.device);
  const std::string& host = target.host;
  if (host.empty() || is_directory(host)) return HFILE_ERROR;
  int fd = desktop::host_open(host.c_str(), flags);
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
  int stream;
  if (desktop::open_named_stream(path, O_RDWR | O_CREAT | O_TRUNC, stream))
    return stream < 0 ? HFILE_ERROR : add_handle(stream);
  Target target = open_target(path);
  if (!target.device.empty()) return open_device(target.device);
  const std::string& host = target.host;
  // A folder needs no test of its own: opening it for writing fails.
  if (host.empty()) return HFILE_ERROR;
  if (files().discard_output && !desktop::make_unwritten(host, false)) return HFILE_ERROR;
  if (!files().discard_output && desktop::write_refused(host)) return HFILE_ERROR;
  int fd = files().discard_output
               ? open("/dev/null", O_RDWR | O_CLOEXEC)
               : desktop::host_open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return HFILE_ERROR;
  desktop::file_created(path, host);
  HFILE handle = add_handle(fd);
  if (files().discard_output) {
    // The null device takes every write whole, so it is not asked: a test run of the 13,000
    // files of a source tree wrote to it 123,000 times.
    files().gathers[handle].discard = true;
  } else {
    desktop::WriteGather& g = files().gathers[handle];
    g.forecast = desktop::forecast_size(path);
    g.data.reserve(g.forecast >= 0 && g.forecast < static_cast<long long>(kGatherSize)
                       ? static_cast<size_t>(g.forecast)
                       : kGatherSize);
  }
  return handle;
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
  int fd = fd_of(file);
  if (fd < 0 || desktop::call_fails(desktop::Call::read)) return static_cast<UINT>(HFILE_ERROR);
  if (!desktop::write_gathered(file)) return static_cast<UINT>(HFILE_ERROR);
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

namespace {

UINT write_piece(HFILE file, LPCSTR buffer, UINT count) {
  int fd = fd_of(file);
  if (fd < 0 || desktop::call_fails(desktop::Call::write)) return static_cast<UINT>(HFILE_ERROR);
  if (!catch_up(fd, read_ahead_of(file))) return static_cast<UINT>(HFILE_ERROR);
  UINT allowed = count;
  long long& space = files().disk_space;
  if (space >= 0 && static_cast<long long>(allowed) > space) allowed = static_cast<UINT>(space);
  desktop::WriteGather* g = space >= 0 ? nullptr : gather_of(file);
  if (g && g->discard) return allowed;
  if (g && allowed > 0) {
    const long long at = g->written + static_cast<long long>(g->data.size());
    const long long end = at + allowed;
    bool held = end <= g->forecast || end <= g->reserved_to;
    if (!held) {
      // What was held and could not be written is reported by this call, for the same file.
      if (!write_out(fd, *g)) return static_cast<UINT>(HFILE_ERROR);
      held = reserve(fd, *g, at) && end <= g->reserved_to;
    }
    if (held) {
      g->data.insert(g->data.end(), buffer, buffer + allowed);
      if ((g->data.size() >= kGatherSize || end == g->forecast) && !write_out(fd, *g))
        return static_cast<UINT>(HFILE_ERROR);
      return allowed;
    }
  }
  long long done = write_all(fd, buffer, allowed);
  if (done < 0 && allowed > 0) return static_cast<UINT>(HFILE_ERROR);
  if (done < 0) done = 0;
  if (g) g->written += done;
  if (space >= 0) space -= done;
  return static_cast<UINT>(done);
}

}  // namespace

UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  const UINT done = write_piece(file, buffer, count);
  // A created file is one with a gather; the program's other writes (a named stream) are not
  // its output.
  const desktop::WriteCounter counter = desktop::write_counter();
  if (counter && done != static_cast<UINT>(HFILE_ERROR) && done > 0 && gather_of(file))
    counter(done);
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
  if (!catch_up(fd, ahead) || !desktop::write_gathered(file)) return HFILE_ERROR;
  off_t at = lseek(fd, offset, whence);
  if (desktop::WriteGather* g = gather_of(file)) g->written = at;
  if (at < 0 || at > 0x7FFFFFFF) return HFILE_ERROR;
  return static_cast<LONG>(at);
}

HFILE WINAPI _lclose(HFILE file) {
  int fd = fd_of(file);
  if (fd < 0) {
    desktop::complain("_lclose on a handle that is not open");
    return HFILE_ERROR;
  }
  bool lost = false;
  if (gather_of(file)) {
    lost = !desktop::write_gathered(file);
    files().gathers.erase(file);
  }
  close(fd);
  files().handles.erase(file);
  files().read_ahead.erase(file);
  // The handle is gone before the handler hears of it, which may unwind past this call.
  if (lost) desktop::lost_write(file, false, "_lclose");
  return 0;
}

// ---- Test interface ----

namespace desktop {

void reset_files() {
  reset_known_folders();
  FileState& state = files();
  for (auto& [handle, fd] : state.handles) close(fd);
  close_streams();
  release_refusing_folder();
  state = FileState{};
}

void set_disk_space(long long bytes) {
  files().disk_space = bytes;
}

void discard_output(bool discard) {
  files().discard_output = discard;
}

void refuse_links_below(const std::string& host_folder) {
  files().links_refused_below = host_folder;
}

const std::string& link_refused() {
  return files().link_refused;
}

void device_opened(const std::string& name) {
  files().devices_opened.push_back(name);
}

const std::vector<std::string>& devices_opened() {
  return files().devices_opened;
}

size_t open_files() {
  return files().handles.size();
}

}  // namespace desktop
