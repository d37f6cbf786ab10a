// What a folder tree holds, for telling whether a run changed anything outside the one folder
// it was allowed to write in.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// Relative path -> kind, size and modification time of everything under `root`, without
// following links, leaving out `allowed` (a folder under root) and everything in it.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot snapshot_folder(const std::filesystem::path& root,
                               const std::filesystem::path& allowed);

// "" when both are the same, else the first few paths that appeared, went or changed.
std::string snapshot_changes(const FolderSnapshot& before, const FolderSnapshot& after);
