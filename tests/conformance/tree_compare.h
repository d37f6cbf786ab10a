// Comparing two extracted folder trees the way the conformance cases need.
#pragma once

#include <filesystem>
#include <string>

// How the names of the actual tree were made from the expected tree's.
enum class Naming {
  same,
  // by the stub's desktop from the entries' bytes, which the expected tree's names are: it reads
  // them in code page 1252 and names the host file with their UTF-8, as Wine does
  by_the_stub,
};

// "" when both trees hold the same names, each a file in both or a folder in both, the files
// with the same bytes and modification times less than 2 seconds apart (the resolution of DOS
// times); otherwise the first few differences, one a line. Folder times are not compared.
std::string tree_differences(const std::filesystem::path& expected,
                             const std::filesystem::path& actual, Naming naming = Naming::same);

// The regular files in a tree.
size_t files_in(const std::filesystem::path& tree);
