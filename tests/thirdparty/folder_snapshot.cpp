// Folder snapshots taken with lstat, so that a link written by a run is seen as the link.
#include "tests/thirdparty/folder_snapshot.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

FolderSnapshot snapshot_folder(const fs::path& root, const fs::path& allowed) {
  FolderSnapshot seen;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path == allowed) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    const char* kind = S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : "file";
    // A folder's size and time change with what is put in it; its contents are listed anyway.
    const bool folder = S_ISDIR(st.st_mode);
    seen[path.lexically_relative(root).string()] =
        std::string(kind) +
        (folder ? ""
                : " of " + std::to_string(st.st_size) + " bytes, time " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return seen;
}

std::string snapshot_changes(const FolderSnapshot& before, const FolderSnapshot& after) {
  std::string report;
  int shown = 0;
  const auto note = [&](const std::string& line) {
    if (shown++ < 5) report += line + "\n";
  };
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end())
      note("gone: " + name);
    else if (now->second != what)
      note("changed: " + name + " (" + what + ", now " + now->second + ")");
  }
  for (const auto& [name, what] : after)
    if (!before.count(name)) note("appeared: " + name + " (" + what + ")");
  if (shown > 5) report += "... " + std::to_string(shown - 5) + " more\n";
  return report;
}
