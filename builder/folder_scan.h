// What goes into an archive made from folders: every file and folder under them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct FolderItem {
  std::string name;    // relative to its folder, '/' between components, a folder's ending in '/'
  std::string source;  // the host path it was found at
  bool folder = false;
  uint64_t size = 0;
  std::time_t modified = 0;
  uint32_t mode = 0;  // the host's st_mode
};

// Why an item found in a folder is not taken in, or empty to take it: given its name there, its
// stat and the folder's, links followed.
using LeaveOut = std::function<std::string(const std::string& name, const struct stat& item,
                                           const struct stat& folder)>;

struct LeftOut {
  std::string path;  // where it was found
  std::string why;
};

// Every file and folder under each of the folders, the folders themselves left out, in name
// order within a folder and each folder before what it holds. Symbolic links are followed.
// Folders given together merge: the same subfolder in two of them is one entry, the same file
// name a ToolError, as is anything unreadable, a link loop, or what is neither file nor folder.
// What `leave_out` turns away, a folder with all it holds, is listed in `left_out`.
std::vector<FolderItem> scan_folders(const std::vector<std::string>& folders,
                                     const LeaveOut& leave_out = nullptr,
                                     std::vector<LeftOut>* left_out = nullptr);
