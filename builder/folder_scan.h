// What goes into an archive made from folders: every file and folder under them.
#pragma once

#include <cstdint>
#include <ctime>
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

// Every file and folder under each of the folders, the folders themselves left out, in name
// order within a folder and each folder before what it holds. Symbolic links are followed.
// Folders given together merge: the same subfolder in two of them is one entry, the same file
// name a ToolError, as is anything unreadable, a link loop, or what is neither file nor folder.
std::vector<FolderItem> scan_folders(const std::vector<std::string>& folders);
