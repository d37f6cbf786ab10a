// Telling the build's own output apart from its input by device and inode: a second build into a
// folder it packs would otherwise take the first one's output in, and a path compare misses a
// link, "./", or another spelling of the same folder.
#include "builder/own_output.h"

#include <filesystem>

#include "builder/file_io.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::pair<dev_t, ino_t>> id_of(const fs::path& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

OwnOutput::OwnOutput(const std::string& output, bool folder) : folder_(folder) {
  const fs::path path(output);
  if (const auto id = id_of(path)) output_.insert(*id);
  std::error_code ec;
  if (folder && fs::is_directory(path, ec)) {
    // A set of disks is written only into an empty folder, so this finds nothing unless that
    // rule changes; it keeps the promise without relying on it.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec))
      if (const auto id = id_of(it->path())) output_.insert(*id);
  }
  // A set of disks has its temporaries beside its folder too, named for it.
  const fs::path named = folder && path.filename().empty() ? path.parent_path() : path;
  beside_ = id_of(named.has_parent_path() ? named.parent_path() : fs::path("."));
  file_name_ = named.filename().string();
}

std::string OwnOutput::why_left_out(const std::string& name, const struct stat& item,
                                    const struct stat& folder) const {
  if (output_.count({item.st_dev, item.st_ino}))
    return folder_ ? "this build's output folder, or in it" : "this build's output";
  if (beside_ && *beside_ == FileId{folder.st_dev, folder.st_ino} &&
      is_temporary_name_for(file_name_, name))
    return std::string("a temporary ") + (S_ISDIR(item.st_mode) ? "folder" : "file") +
           " of sfxtool for the output, left by a build that was stopped";
  return "";
}
