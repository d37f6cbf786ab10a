// Walking the folders an archive is made from.
#include "builder/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The state of one scan_folders call, shared by all its roots. Both maps hold indexes into items,
// so items may only be appended, never reordered or removed, while the scan runs.
struct Scan {
  std::vector<FolderItem> items;
  std::map<std::string, size_t> by_name;
  std::map<size_t, std::string> root_of;  // item index -> the folder it was found under
  std::string root;
  LeaveOut leave_out;
  std::vector<LeftOut>* left_out;
};

// Asks before the item is even looked at further, so that nothing of what is left out, not even
// a fault of a file inside a left-out folder, stops the scan.
bool is_left_out(Scan& scan, const std::string& name, const std::string& path,
                 const struct stat& item, const struct stat& folder) {
  // Without a callback everything is kept; with one, an empty reason means keep and any other text
  // is recorded as why the item was left out.
  if (!scan.leave_out) return false;
  std::string why = scan.leave_out(name, item, folder);
  if (why.empty()) return false;
  if (scan.left_out) scan.left_out->push_back({path, std::move(why)});
  return true;
}

// Follows symbolic links, so a link is taken as the file or folder it leads to, and a dangling one
// ends the scan with an error.
struct stat stat_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw ToolError("cannot read '" + escaped(path) + "': " + std::strerror(errno));
  return st;
}

std::vector<std::string> sorted_names(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    throw ToolError("cannot read folder '" + escaped(folder) + "': " + std::strerror(errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared first and saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  const int failure = errno;
  closedir(dir);
  if (failure)
    throw ToolError("cannot read folder '" + escaped(folder) + "': " + std::strerror(failure));
  // readdir promises no order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// A folder found again under another root merges with the first.
void add(Scan& scan, FolderItem item) {
  const auto found = scan.by_name.find(item.name);
  if (found != scan.by_name.end()) {
    const FolderItem& earlier = scan.items[found->second];
    // The first folder's time and mode stand, but walk still goes into the later one, so the
    // contents of both are gathered.
    if (earlier.folder && item.folder) return;
    throw ToolError("'" + escaped(item.name) + "' is in both '" +
                    escaped(scan.root_of[found->second]) + "' and '" + escaped(scan.root) + "'");
  }
  // Both maps take the index the item is about to get, so the push must come last.
  scan.by_name.emplace(item.name, scan.items.size());
  scan.root_of.emplace(scan.items.size(), scan.root);
  scan.items.push_back(std::move(item));
}

// Depth first, each folder ahead of its contents. The prefix is empty at a root and ends in "/"
// below it, so "a.txt" inside "docs" is named "docs/a.txt".
void walk(Scan& scan, const std::string& folder, const std::string& prefix,
          std::set<FileId>& ancestors) {
  const struct stat folder_st = stat_of(folder);
  for (const std::string& name : sorted_names(folder)) {
    const std::string path = folder + "/" + name;
    const struct stat st = stat_of(path);
    if (is_left_out(scan, name, path, st, folder_st)) continue;
    FolderItem item;
    item.source = path;
    item.modified = st.st_mtime;
    item.mode = st.st_mode;
    if (S_ISDIR(st.st_mode)) {
      const FileId id{st.st_dev, st.st_ino};
      // Only folders on the present path are in the set, so two links to one folder are both
      // walked, while a link to an enclosing folder, which would recurse without end, is refused.
      if (ancestors.count(id))
        throw ToolError("'" + escaped(path) + "' leads back into a folder that holds it");
      item.name = prefix + name + "/";
      item.folder = true;
      add(scan, item);
      ancestors.insert(id);
      walk(scan, path, item.name, ancestors);
      ancestors.erase(id);
    } else if (S_ISREG(st.st_mode)) {
      item.name = prefix + name;
      item.size = static_cast<uint64_t>(st.st_size);
      add(scan, item);
    } else {
      throw ToolError("'" + escaped(path) + "' is neither a file nor a folder");
    }
  }
}

}  // namespace

std::vector<FolderItem> scan_folders(const std::vector<std::string>& folders,
                                     const LeaveOut& leave_out, std::vector<LeftOut>* left_out) {
  Scan scan;
  scan.leave_out = leave_out;
  scan.left_out = left_out;
  for (const std::string& folder : folders) {
    const struct stat st = stat_of(folder);
    if (!S_ISDIR(st.st_mode)) throw ToolError("'" + escaped(folder) + "' is not a folder");
    scan.root = folder;
    // Starts with the root itself, so that a link back to it is caught as well.
    std::set<FileId> ancestors{{st.st_dev, st.st_ino}};
    // Trailing slashes go so that joined paths have a single separator: "src//" becomes "src",
    // while "/" stays. Messages about clashes still show the folder as given.
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    walk(scan, top, "", ancestors);
  }
  return std::move(scan.items);
}
