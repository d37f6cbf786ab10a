// Comparing two extracted folder trees the way the conformance cases need.
#pragma once

#include <filesystem>
#include <string>

// "" when both trees hold the same names, each a file in both or a folder in both, the files
// with the same bytes and modification times less than 2 seconds apart (the resolution of DOS
// times); otherwise the first few differences, one a line. Folder times are not compared.
std::string tree_differences(const std::filesystem::path& expected,
                             const std::filesystem::path& actual);

// The regular files in a tree.
size_t files_in(const std::filesystem::path& tree);
