// Comparing what the stub's code extracted with what unzip extracted from the same archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

enum class NameRule {
  // every name, file or folder, as unzip made it from the entry's bytes, read as the stub's
  // desktop reads its names (the host file is the UTF-8 of the bytes in code page 1252)
  same_names,
  contents_only,  // unzip recodes the names: only the files' contents are compared, as a set
};

// "" when `ours` holds what unzip put in `reference`, else the first few differences. A link
// that unzip made stands for a file holding the link's target, which is what the entry stores
// and what a Windows program writes. Times are not compared: unzip prefers the UTC times of
// extra fields, which the stub never reads, to the DOS times whose zone is unknown.
std::string extraction_differences(const std::filesystem::path& reference,
                                   const std::filesystem::path& ours, NameRule rule);

// "" when each of `files` (relative to `ours`, as the stub's desktop named them) that unzip also
// wrote has unzip's bytes.
std::string file_differences(const std::filesystem::path& reference,
                             const std::filesystem::path& ours,
                             const std::vector<std::string>& files);
