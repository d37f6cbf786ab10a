// The names of a folder as the simulated desktop remembers them, so that finding a name without
// regard to case does not read the folder through again for every new file.
#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/descriptor_walk.h"
#include "platform/host/files_internal.h"

namespace desktop {

namespace {

// The places of the names that match `name` case-blind.
std::pair<std::vector<uint32_t>::iterator, std::vector<uint32_t>::iterator> matching(
    FolderListing& listing, const char* name) {
  // `order` holds offsets into `blob`, where each name ends in its own zero byte, so `blob + at`
  // reads as one C string.
  const char* blob = listing.blob.c_str();
  auto first = std::lower_bound(
      listing.order.begin(), listing.order.end(), name,
      [blob](uint32_t at, const char* key) { return compare_case_blind(blob + at, key) < 0; });
  // Names that differ only in case compare equal and so lie side by side; the scan widens the
  // range over them all.
  auto last = first;
  while (last != listing.order.end() && compare_case_blind(blob + *last, name) == 0) ++last;
  return {first, last};
}

// Rewrites the blob without the removed names. Offsets are replaced in place, so the order stays
// sorted, but an offset saved from before the call no longer holds.
void compact(FolderListing& listing) {
  std::string blob;
  for (uint32_t& at : listing.order) {
    const char* name = listing.blob.c_str() + at;
    at = static_cast<uint32_t>(blob.size());
    blob.append(name, std::strlen(name) + 1);
  }
  listing.blob.swap(blob);
  listing.garbage = 0;
}

}  // namespace

// Appends to `listing`, so the caller passes an empty one. False means the folder could not be
// opened, and the listing is then untouched.
bool read_listing(const std::string& folder, FolderListing& listing) {
  DIR* dir = host_opendir(folder.c_str());
  if (!dir) return false;
  // Names read here are sorted once; a change heard of meanwhile is applied to them later.
  while (dirent* entry = readdir(dir)) {
    listing.order.push_back(static_cast<uint32_t>(listing.blob.size()));
    listing.blob.append(entry->d_name, std::strlen(entry->d_name) + 1);
  }
  closedir(dir);
  // Taken only after the last append, which may move the blob's buffer.
  const char* blob = listing.blob.c_str();
  std::sort(listing.order.begin(), listing.order.end(),
            [blob](uint32_t a, uint32_t b) { return compare_case_blind(blob + a, blob + b) < 0; });
  return true;
}

// Returns 1 with the stored spelling in `name`, 0 for no match, and -1 when several names match,
// as "Readme" and "README" would. Only a return of 1 writes `name`.
int find_in_listing(FolderListing& listing, const char* component, std::string& name) {
  auto range = matching(listing, component);
  if (range.first == range.second) return 0;
  if (range.second - range.first > 1) return -1;
  name = listing.blob.c_str() + *range.first;
  return 1;
}

// A name already there in the same spelling is left alone, so one that was both read and reported
// later is kept once. Another spelling becomes an entry of its own.
void listing_add(FolderListing& listing, const char* name) {
  auto range = matching(listing, name);
  for (auto at = range.first; at != range.second; ++at) {
    if (std::strcmp(listing.blob.c_str() + *at, name) == 0) return;
  }
  uint32_t place = static_cast<uint32_t>(listing.blob.size());
  listing.blob.append(name, std::strlen(name) + 1);
  // Inserting at the end of the matching range keeps `order` sorted, which the binary search
  // relies on.
  listing.order.insert(range.second, place);
}

// Removes only the exact spelling; a name that is not there changes nothing.
void listing_remove(FolderListing& listing, const char* name) {
  auto range = matching(listing, name);
  for (auto at = range.first; at != range.second; ++at) {
    if (std::strcmp(listing.blob.c_str() + *at, name) != 0) continue;
    listing.order.erase(at);
    listing.garbage += std::strlen(name) + 1;
    // The name's bytes stay in the blob until more than half of it is garbage: with 20 bytes, 10
    // of garbage are kept and 11 cause a rewrite.
    if (listing.garbage * 2 > listing.blob.size()) compact(listing);
    return;
  }
}

// A file system outside this list, or one that cannot be asked about, counts as not reporting its
// changes.
bool changes_pass_through_kernel(const std::string& folder) {
  struct statfs fs;
  if (host_statfs(folder.c_str(), &fs) != 0) return false;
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

}  // namespace desktop
