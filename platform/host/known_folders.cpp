// The folders that the simulated desktop has found or made in this run, remembered with their
// status and, once a name is looked for in one, with its names, so that an extraction neither
// looks up every folder of every entry's path again nor reads a folder through for every file.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/descriptor_walk.h"
#include "platform/host/event_ring.h"
#include "platform/host/files_internal.h"

namespace desktop {

namespace {

// inotify keeps the memory exact: it queues every change to a watched folder, whoever makes it,
// before the call that makes it returns, and the queue is applied once at the start of every
// call that looks up paths (read only when the event ring says it may hold something). Every folder
// remembered is watched, and so is every folder above it up to the root, so that a folder deleted,
// moved or replaced anywhere along a path is heard of before the next lookup. A change to a
// folder's own status (a name added, removed or moved, its attributes, a read of it, which sets its
// access time) makes the status stale, to be asked of the system again; names coming and going are
// applied to its remembered names. Folders on file systems whose changes may not pass through this
// machine's kernel are neither remembered nor listed.
//
// Below the folder where links are refused, a folder is remembered with a descriptor of itself,
// which its watch is set on, and paths below it are reached from that descriptor
// (descriptor_walk.cpp). The descriptor stands for the path until the next refresh says
// otherwise: the folder's own watch hears of its moves, and its parent's of its removal and of a
// folder renamed over it, since the kernel tells a folder's own watch of its removal only once
// nothing holds it open.
class KnownFolders {
 public:
  KnownFolders() = default;
  KnownFolders(const KnownFolders&) = delete;
  KnownFolders& operator=(const KnownFolders&) = delete;
  ~KnownFolders() {
    if (fd_ >= 0) close(fd_);
  }

  // The descriptor stays open: closing one waits until the kernel has retired its watches,
  // which takes far longer than removing them one by one.
  void reset() {
    for (const auto& [path, folder] : folders_) {
      inotify_rm_watch(fd_, folder.wd);
      if (folder.held >= 0) close(folder.held);
    }
    // Nor is the folder where links are refused known to be the one held any more.
    release_refusing_folder();
    index_.clear();
    folders_.clear();
    paths_.clear();
    listings_ = names_ = 0;
  }

  // Applies the changes heard of since the last time; once per call that looks up paths.
  void refresh() {
    if (fd_ >= 0 && ring_may_have_events()) drain();
  }

  // 1 when `host` is a folder remembered with its status (copied to `st`), 0 when it is one
  // whose status must be asked for, -1 when it is not known to be a folder.
  int find(std::string_view host, struct stat* st) {
    if (fd_ < 0) return -1;
    auto it = look_up(host);
    if (it == folders_.end()) return -1;
    Folder& folder = it->second;
    folder.used = ++clock_;
    if (!folder.fresh) return 0;
    *st = folder.status;
    return 1;
  }

  // Remembers `host`, which lstat() has just said is a folder, with its status. For a folder
  // whose names are watched, any change after that lstat() is heard of at the next refresh; any
  // other's status is asked for again.
  void seen(const std::string& host, struct stat* st) {
    auto it = look_up(host);
    if (it != folders_.end()) {
      Folder& folder = it->second;
      folder.status = *st;
      folder.fresh = folder.names_watched;
      folder.device_known = true;
      // A folder whose status had to be asked for often is worth hearing every change of; what
      // lstat() said before the watch was widened is asked for once more. A large one is not:
      // the kernel's marking of its names (a folder such as /tmp keeps hundreds of thousands in
      // memory, most of files long gone) costs more than asking for its status every time.
      if (!folder.names_watched && ++folder.asked >= kWorthWatchingNames &&
          st->st_size <= kLargestWatchedForStatus)
        watch_names(folder);
      return;
    }
    if (failed_ || host.empty() || host[0] != '/') return;
    if (fd_ < 0) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        failed_ = true;
        return;
      }
      ring_watch(fd_);
    }
    while (folders_.size() >= kMaxFolders) make_room();
    // The watch finds the folder the path names now: a folder put in its place since lstat()
    // is the one watched, and its status is asked for again before it is remembered with it.
    // Below the folder where links are refused it is held open, and watched through what is
    // held, once its parent's watch hears of names going.
    int held = -1;
    if (below_refused_links(host)) {
      auto parent = look_up(parent_of(host));
      if (parent != folders_.end() && watch_children_gone(parent->second))
        held = hold_folder(host, *st);
    }
    if (!watch_chain(host, st->st_dev, held)) return;
    Folder& folder = look_up(host)->second;
    folder.status = *st;
    folder.device_known = true;
  }

  int descriptor(std::string_view host) {
    if (fd_ < 0) return -1;
    auto it = look_up(host);
    return it == folders_.end() ? -1 : it->second.held;
  }

  void made(const std::string& host) { made_ = host; }

  void held_open(const std::string& host) {
    if (fd_ >= 0 && look_up(host) != folders_.end()) watch_removal(host);
  }

  // The names of a remembered folder answer for `component`; they are read the first time.
  int find_listed(std::string_view host, const char* component, std::string& name,
                  bool read_if_needed) {
    if (fd_ < 0) return -1;
    auto it = look_up(host);
    if (it == folders_.end()) return -1;
    Folder& folder = it->second;
    if (!folder.listing) {
      if (folder.unlistable || !read_if_needed) return -1;
      if (!folder.names_watched && !watch_names(folder)) {
        folder.unlistable = true;
        return -1;
      }
      const std::string path(host);
      if (!folder.kernel_checked && !changes_pass_through_kernel(path)) {
        folder.unlistable = true;
        return -1;
      }
      make_listing_room();
      // The folder is watched already, so a change made while it is read is either read or
      // queued, and adding a name twice or removing one never there changes nothing.
      auto listing = std::make_unique<FolderListing>();
      if (!read_listing(path, *listing)) {
        folder.unlistable = true;
        return -1;
      }
      names_ += listing->order.size();
      listings_++;
      folder.listing = std::move(listing);
    }
    folder.listed = ++clock_;
    return find_in_listing(*folder.listing, component, name);
  }

 private:
  // A folder is first watched for its own removal or move only, which costs the kernel nothing
  // per name in it; its names and its status's changes are watched once its names are looked
  // in or its status has been asked for often. Watching a folder's names makes the kernel mark
  // every name of it that it holds in memory, which for a folder such as /tmp on a busy machine
  // (hundreds of thousands of names, most of them of files long gone) takes tens of
  // milliseconds; its status asked a few times costs less.
  static constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ACCESS | kSelfEvents;
  // Names going from a folder: events of the folder itself, which cost the kernel no marking of
  // its names.
  static constexpr uint32_t kGoneEvents = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  static constexpr unsigned kWorthWatchingNames = 32;
  // One block of names on the common disk file systems.
  static constexpr off_t kLargestWatchedForStatus = 4096;
  static constexpr size_t kMaxFolders = 64;
  // Every remembered folder may keep its names: an extraction comes back to a folder's parent
  // after each of its folders. The names are capped, so that a run among huge folders keeps
  // its memory small.
  static constexpr size_t kMaxListings = kMaxFolders;
  static constexpr size_t kMaxNames = 200000;

  struct Folder {
    int wd = -1;
    unsigned children = 0;  // folders remembered right below this one
    bool fresh = false;
    bool kernel_checked = false;  // its file system is known to report every change
    bool device_known = false;    // status.st_dev is the folder's device
    bool unlistable = false;      // its names cannot be kept
    bool names_watched = false;   // the watch hears of the names in it and of its status
    bool gone_watched = false;    // the watch hears of names removed or moved away
    unsigned asked = 0;           // times its status was asked of the system while not so
    int held = -1;                // a descriptor of the folder itself, which the watch is on
    struct stat status;
    unsigned long long used = 0, listed = 0;
    std::unique_ptr<FolderListing> listing;
  };
  using Folders = std::map<std::string, Folder, std::less<>>;

  // Every lookup names a whole path, most of them long ones that share all but their last
  // names; hashing them beats walking the ordered map with a comparison of that shared part at
  // every level. The ordered map stays for the folders below a path.
  Folders::iterator look_up(std::string_view host) {
    auto it = index_.find(host);
    return it == index_.end() ? folders_.end() : it->second;
  }

  static std::string parent_of(const std::string& path) {
    size_t at = path.find_last_of('/');
    return at == 0 ? "/" : path.substr(0, at);
  }

  static std::string child_of(const std::string& path, const char* name) {
    return (path == "/" ? "" : path) + "/" + name;
  }

  // A folder on the device of its remembered parent, whose file system was checked, is on that
  // file system too.
  bool on_checked_parents_device(const std::string& host, dev_t device) {
    if (host == "/") return false;
    auto parent = look_up(parent_of(host));
    return parent != folders_.end() && parent->second.kernel_checked &&
           parent->second.device_known && parent->second.status.st_dev == device;
  }

  // The name a watch is set through: a held folder's own descriptor, which the kernel follows
  // to that folder and to no other, else the path.
  static std::string watch_path(const std::string& path, int held) {
    return held >= 0 ? "/proc/self/fd/" + std::to_string(held) : path;
  }
  static uint32_t follow_flag(int held) { return held >= 0 ? 0 : IN_DONT_FOLLOW; }

  // Watches `host` (on `device`) and every folder above it not watched yet; false when one of
  // them cannot be watched (then none of the new ones is remembered). `held`, when not -1, is a
  // descriptor of `host` itself, which the watch is set through and the folder then keeps; it is
  // closed when the folder is not remembered.
  bool watch_chain(const std::string& host, dev_t device, int held) {
    std::string path = host;
    std::vector<std::string> added;
    while (look_up(path) == folders_.end()) {
      const bool first = added.empty();
      if (first && !on_checked_parents_device(host, device) && !changes_pass_through_kernel(path)) {
        if (held >= 0) close(held);
        return false;
      }
      // Symbolic links are not followed: a link moved would go unheard.
      // A folder this run has just made is one it is about to fill.
      const bool names = first && path == made_;
      const uint32_t mask = (names ? kEvents : kSelfEvents) | IN_ONLYDIR;
      int own = first ? held : -1;
      int wd = inotify_add_watch(fd_, watch_path(path, own).c_str(), mask | follow_flag(own));
      if (wd < 0 && own >= 0) {
        // No /proc to reach the descriptor through: the folder is watched by its path, and
        // paths below it are walked from a folder above.
        close(own);
        own = -1;
        wd = inotify_add_watch(fd_, path.c_str(), mask | IN_DONT_FOLLOW);
      }
      if (wd < 0 || paths_.count(wd)) {
        if (own >= 0) close(own);
        // No watch, or the watch of a folder already known under another path.
        for (const std::string& p : added) forget_below(p);
        return false;
      }
      auto made = folders_.emplace(path, Folder()).first;
      index_.emplace(made->first, made);
      Folder& folder = made->second;
      folder.wd = wd;
      folder.used = ++clock_;
      folder.kernel_checked = first;
      folder.names_watched = names;
      folder.held = own;
      paths_[wd] = path;
      added.push_back(path);
      if (path == "/") break;
      path = parent_of(path);
    }
    for (const std::string& p : added) {
      if (p != "/") look_up(parent_of(p))->second.children++;
      if (p == files().links_refused_below) watch_removal(p);
    }
    return true;
  }

  // Widens a folder's watch to its names and status; what it remembered of its status is asked
  // of the system again. False when the watch cannot be widened.
  bool watch_names(Folder& folder) {
    const std::string& path = paths_[folder.wd];
    if (inotify_add_watch(fd_, watch_path(path, folder.held).c_str(),
                          kEvents | IN_ONLYDIR | follow_flag(folder.held)) != folder.wd)
      return false;
    folder.names_watched = true;
    folder.fresh = false;
    return true;
  }

  // Widens a folder's watch to names going from it, for a folder below it that holds a
  // descriptor of itself. False when the watch cannot be widened.
  bool watch_children_gone(Folder& folder) {
    if (folder.names_watched || folder.gone_watched) return true;
    const std::string& path = paths_[folder.wd];
    if (inotify_add_watch(fd_, watch_path(path, folder.held).c_str(),
                          kGoneEvents | IN_MASK_ADD | IN_ONLYDIR | follow_flag(folder.held)) !=
        folder.wd)
      return false;
    folder.gone_watched = true;
    return true;
  }

  // For a folder held open, whose own watch is not told of its removal: its parent's watch is.
  void watch_removal(const std::string& host) {
    if (host == "/") return;
    auto parent = look_up(parent_of(host));
    if (parent != folders_.end()) watch_children_gone(parent->second);
  }

  // Forgets `path` and everything below it.
  void forget_below(const std::string& path) {
    auto it = look_up(path);
    if (it != folders_.end()) forget(it);
    std::string below = path == "/" ? "/" : path + "/";
    for (it = folders_.lower_bound(below);
         it != folders_.end() && it->first.compare(0, below.size(), below) == 0;) {
      it = forget(it);
    }
  }

  Folders::iterator forget(Folders::iterator it) {
    if (it->first != "/") {
      auto parent = look_up(parent_of(it->first));
      if (parent != folders_.end() && parent->second.children > 0) parent->second.children--;
    }
    drop_listing(it->second);
    inotify_rm_watch(fd_, it->second.wd);
    if (it->second.held >= 0) close(it->second.held);
    // The folder where links are refused is opened again when next reached.
    if (it->first == files().links_refused_below) release_refusing_folder();
    paths_.erase(it->second.wd);
    index_.erase(it->first);
    return folders_.erase(it);
  }

  void drop_listing(Folder& folder) {
    if (!folder.listing) return;
    names_ -= folder.listing->order.size();
    listings_--;
    folder.listing.reset();
  }

  // The least recently used of the folders with nothing remembered below them goes: the folders
  // above a remembered one are what keeps it exact, however long ago they were looked up.
  void make_room() {
    auto oldest = folders_.end();
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->second.children > 0 || it->first == "/") continue;
      if (oldest == folders_.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest != folders_.end()) forget_below(std::string(oldest->first));
  }

  // The names of the folder listed least recently go, while too many are kept.
  void make_listing_room() {
    while (listings_ >= kMaxListings || (names_ >= kMaxNames && listings_ > 0)) {
      Folder* oldest = nullptr;
      for (auto& [path, folder] : folders_) {
        if (folder.listing && (!oldest || folder.listed < oldest->listed)) oldest = &folder;
      }
      if (!oldest) return;
      drop_listing(*oldest);
    }
  }

  // Two names exchanged (renameat2 with RENAME_EXCHANGE) are told of as two moves, each name
  // moved away and moved in, in an order that would leave one of them out although both are
  // there; two renames one after the other are told of alike. A name moved away is taken out
  // only when it is gone.
  static bool gone(const std::string& path) {
    struct stat st;
    return host_lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  }

  void apply(const inotify_event* event) {
    if (event->mask & IN_Q_OVERFLOW) {
      reset();
      return;
    }
    auto at = paths_.find(event->wd);
    if (at == paths_.end()) return;
    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      forget_below(std::string(at->second));
      return;
    }
    auto it = look_up(at->second);
    if (it == folders_.end()) return;
    Folder& folder = it->second;
    // Of what happens to the names inside, only their coming and going changes the folder's own
    // status; reads and attributes of a name are the name's own.
    const uint32_t names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (event->len == 0 || (event->mask & names)) folder.fresh = false;
    if (event->len == 0) return;
    if (folder.listing) {
      const size_t before = folder.listing->order.size();
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) listing_add(*folder.listing, event->name);
      if ((event->mask & IN_DELETE) ||
          ((event->mask & IN_MOVED_FROM) && gone(child_of(it->first, event->name))))
        listing_remove(*folder.listing, event->name);
      names_ += folder.listing->order.size() - before;
    }
    if (event->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
      forget_below(child_of(it->first, event->name));
  }

  void drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno != EAGAIN) {
        // Changes may have been lost: nothing remembered can be trusted any more.
        reset();
        failed_ = true;
        return;
      }
      if (n <= 0) return;
      for (char* p = buffer; p < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        apply(event);
      }
      // The kernel hands out whole events while they fit: room left for the largest one
      // means the queue was empty.
      if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  std::string made_;  // the folder this run made last
  Folders folders_;
  std::unordered_map<std::string_view, Folders::iterator> index_;  // keys are folders_'s own
  std::unordered_map<int, std::string> paths_;
  size_t listings_ = 0, names_ = 0;
  unsigned long long clock_ = 0;
};

KnownFolders& known() {
  static KnownFolders folders;
  return folders;
}

}  // namespace

void refresh_known_folders() {
  known().refresh();
}

int find_known_folder(std::string_view host, struct stat* st) {
  return known().find(host, st);
}

void folder_seen(const std::string& host, struct stat* st) {
  known().seen(host, st);
}

int find_listed(std::string_view folder, const char* component, std::string& name) {
  return known().find_listed(folder, component, name, true);
}

int find_already_listed(std::string_view folder, const char* component, std::string& name) {
  return known().find_listed(folder, component, name, false);
}

int folder_descriptor(std::string_view host) {
  return known().descriptor(host);
}

void folder_held_open(const std::string& host) {
  known().held_open(host);
}

void folder_made(const std::string& host) {
  known().made(host);
}

void reset_known_folders() {
  known().reset();
}

}  // namespace desktop
