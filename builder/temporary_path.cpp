// Temporary files and folders: a table of them that the ending signals clear before the process
// ends, and removal when their owner is done.
#include "builder/temporary_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "builder/file_io.h"
#include "builder/progress_line.h"
#include "builder/tool_error.h"

namespace fs = std::filesystem;

namespace {

// Kept in static storage for the handler, which may use nothing else: a path, or empty.
const int SLOTS = 16;
char registered[SLOTS][4096];
int in_use = 0;
// The signals that end the tool by default: besides an interrupt and a kill, a closed terminal,
// and a reader gone from the other end of a pipe (`sfxtool build -v ... | head`).
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];

void give_back_handlers() {
  for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
    sigaction(ENDING_SIGNALS[i], &previous[i], nullptr);
}

bool remove_entry(int folder, const char* name, int depth);

// Removes what `folder` holds. Entries read after a removal may be passed over, so the listing
// is read again from its start until a reading removes nothing more.
void empty_folder(int folder, int depth) {
  alignas(8) char listing[4096];
  for (int round = 0; round < 64; ++round) {
    bool removed = false;
    long got;
    while ((got = getdents64(folder, listing, sizeof listing)) > 0) {
      for (long at = 0; at < got;) {
        const struct dirent64* d = reinterpret_cast<const struct dirent64*>(listing + at);
        at += d->d_reclen;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        removed = remove_entry(folder, d->d_name, depth + 1) || removed;
      }
    }
    if (!removed || lseek(folder, 0, SEEK_SET) != 0) return;
  }
}

// `name` in `folder`, a file or a folder with everything in it, by calls that a signal handler
// may make. The tool's temporaries are at most a few levels deep.
bool remove_entry(int folder, const char* name, int depth) {
  if (unlinkat(folder, name, 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (depth < 8) {
    const int inside = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside >= 0) {
      empty_folder(inside, depth);
      close(inside);
    }
  }
  return unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

void remove_all_and_end(int signal_number) {
  for (const char* path : registered)
    if (path[0]) remove_entry(AT_FDCWD, path, 0);
  // A build ended here would leave its progress line, and the cursor within it, on the
  // terminal: the shell's prompt would come after "building 37% ...".
  if (progress_line_on_screen()) {
    ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
    (void)ignored;
  }
  give_back_handlers();
  raise(signal_number);
}

bool handlers_are_ours() {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == remove_all_and_end;
}

// The first path in the table takes the handlers in; the last one out gives back the earlier
// ones, unless another handler was put in since: it gives ours back when it is done, and ours,
// with nothing to remove, then end the process as the earlier ones would. Called with the
// signals held back.
int take_slot(const std::string& path) {
  int slot = 0;
  while (slot < SLOTS && registered[slot][0]) ++slot;
  if (slot == SLOTS) throw ToolError("more temporary files at once than the tool keeps track of");
  std::memcpy(registered[slot], path.c_str(), path.size() + 1);
  if (in_use++ == 0 && !handlers_are_ours()) {
    struct sigaction action {};
    action.sa_handler = remove_all_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i)
      sigaction(ENDING_SIGNALS[i], &action, &previous[i]);
  }
  return slot;
}

void give_slot(int slot) {
  const SignalsHeld held;
  registered[slot][0] = '\0';
  if (--in_use == 0 && handlers_are_ours()) give_back_handlers();
}

// Makes the file or folder; false when the name is taken.
bool make(const fs::path& path, TemporaryPath::Kind kind) {
  if (kind == TemporaryPath::folder) return mkdir(path.c_str(), 0777) == 0;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : ENDING_SIGNALS) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

TemporaryPath::TemporaryPath(const std::string& folder, const std::string& target_name, Kind kind,
                             const std::string& shown) {
  std::error_code ec;
  const fs::path where = fs::absolute(folder.empty() ? "." : folder, ec);
  std::random_device seed;
  std::mt19937 rng(seed());
  // Held back from before the name is taken until the handler knows it.
  const SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = where / temporary_name_for(target_name, rng());
    if (candidate.native().size() >= sizeof registered[0])
      throw ToolError("cannot write '" + shown + "': the path is too long");
    if (make(candidate, kind)) {
      path_ = candidate.string();
      try {
        slot_ = take_slot(path_);
      } catch (...) {
        remove_entry(AT_FDCWD, path_.c_str(), 0);  // untracked, it would stay behind
        throw;
      }
      return;
    }
    if (errno != EEXIST) break;
  }
  throw ToolError("cannot write '" + shown + "': " + std::strerror(errno));
}

TemporaryPath::TemporaryPath(TemporaryPath&& other) noexcept
    : path_(std::move(other.path_)), slot_(other.slot_) {
  other.slot_ = -1;
}

TemporaryPath::~TemporaryPath() {
  if (slot_ < 0) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  give_slot(slot_);
}

void TemporaryPath::keep() {
  if (slot_ < 0) return;
  give_slot(slot_);
  slot_ = -1;
}

TemporaryPath temporary_beside(const std::string& target, TemporaryPath::Kind kind) {
  fs::path named(target);
  if (named.filename().empty()) named = named.parent_path();
  return TemporaryPath(named.parent_path().string(), named.filename().string(), kind, target);
}
