// The build's own output, which the folders it packs never take in, found by the file it is.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

class OwnOutput {
 public:
  // `output`: the path -o names; `folder`: a set of disks goes there (--span), else one file.
  // Either may not exist yet.
  OwnOutput(const std::string& output, bool folder);

  // Why an item found in a folder is not to be taken in (the output, something in the output
  // folder, a temporary file the tool writes beside the output), or empty. `name` is its name in
  // that folder; `item` and `folder` are the two with links followed.
  std::string why_left_out(const std::string& name, const struct stat& item,
                           const struct stat& folder) const;

 private:
  using FileId = std::pair<dev_t, ino_t>;
  bool folder_;
  std::set<FileId> output_;       // the output and, for a folder, everything in it
  std::optional<FileId> beside_;  // the folder the output goes into
  std::string file_name_;         // the output's name there
};
