// The folder listings that the simulated desktop remembers, so that finding a name without regard
// to case does not read a large folder through again and again.
#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host/files_internal.h"

namespace desktop {

namespace {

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
      it->second.usable = changes_pass_through_kernel(folder) && read_through(folder, it->second);
    }
    it->second.used = ++clock_;
    if (!it->second.usable) return -1;
    Listing& listing = it->second;
    auto range = same_but_case(listing, component.c_str());
    if (range.first == range.second) return 0;
    if (range.second - range.first != 1) return -1;
    name = listing.blob.c_str() + *range.first;
    return 1;
  }

 private:
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
  static constexpr size_t kWorthListing = 200;
  static constexpr size_t kMaxFolders = 16;
  static constexpr size_t kMaxNames = 1000000;

  // The names of one folder, packed: each in `blob`, ended by a zero byte, and `order` their
  // places sorted case-blind (names equal but for case lie side by side). Removed names stay in
  // the blob until they are half of it.
  struct Listing {
    std::string blob;
    std::vector<uint32_t> order;
    size_t garbage = 0;
    unsigned long long used = 0;
    bool usable = false;
  };
  using Iterator = std::unordered_map<int, Listing>::iterator;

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
    // Names read here are sorted once; a change heard of meanwhile is applied to them later.
    size_t before = listing.order.size();
    while (dirent* entry = readdir(dir)) {
      listing.order.push_back(static_cast<uint32_t>(listing.blob.size()));
      listing.blob.append(entry->d_name, std::strlen(entry->d_name) + 1);
    }
    closedir(dir);
    names_ += listing.order.size() - before;
    const char* blob = listing.blob.c_str();
    std::sort(listing.order.begin(), listing.order.end(),
              [blob](uint32_t a, uint32_t b) { return compare_blind(blob + a, blob + b) < 0; });
    return true;
  }

  static int compare_blind(const char* a, const char* b) {
    for (;; a++, b++) {
      int x = std::tolower(static_cast<unsigned char>(*a));
      int y = std::tolower(static_cast<unsigned char>(*b));
      if (x != y || !x) return x - y;
    }
  }

  // The places of the names that match `name` case-blind.
  static std::pair<std::vector<uint32_t>::iterator, std::vector<uint32_t>::iterator> same_but_case(
      Listing& listing, const char* name) {
    const char* blob = listing.blob.c_str();
    auto first = std::lower_bound(
        listing.order.begin(), listing.order.end(), name,
        [blob](uint32_t at, const char* key) { return compare_blind(blob + at, key) < 0; });
    auto last = first;
    while (last != listing.order.end() && compare_blind(blob + *last, name) == 0) ++last;
    return {first, last};
  }

  void add(Listing& listing, const char* name) {
    auto range = same_but_case(listing, name);
    for (auto at = range.first; at != range.second; ++at) {
      if (std::strcmp(listing.blob.c_str() + *at, name) == 0) return;
    }
    uint32_t place = static_cast<uint32_t>(listing.blob.size());
    listing.blob.append(name, std::strlen(name) + 1);
    listing.order.insert(range.second, place);
    names_++;
  }

  void remove(Listing& listing, const char* name) {
    auto range = same_but_case(listing, name);
    for (auto at = range.first; at != range.second; ++at) {
      if (std::strcmp(listing.blob.c_str() + *at, name) != 0) continue;
      listing.order.erase(at);
      listing.garbage += std::strlen(name) + 1;
      names_--;
      if (listing.garbage * 2 > listing.blob.size()) compact(listing);
      return;
    }
  }

  static void compact(Listing& listing) {
    std::string blob;
    for (uint32_t& at : listing.order) {
      const char* name = listing.blob.c_str() + at;
      at = static_cast<uint32_t>(blob.size());
      blob.append(name, std::strlen(name) + 1);
    }
    listing.blob.swap(blob);
    listing.garbage = 0;
  }

  void forget(Iterator it) {
    names_ -= it->second.order.size();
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

}  // namespace

bool changes_pass_through_kernel(const std::string& folder) {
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

int find_listed(const std::string& folder, const std::string& component, std::string& name) {
  return listings().find(folder, component, name);
}

void folder_read(size_t entries) {
  listings().folder_read(entries);
}

void reset_listings() {
  listings().reset();
}

}  // namespace desktop
