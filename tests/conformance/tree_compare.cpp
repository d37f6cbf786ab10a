// Tree comparison: names, kinds, contents and file times.
#include "tests/conformance/tree_compare.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/host/code_pages.h"

namespace fs = std::filesystem;

namespace {

struct Node {
  bool folder = false;
  fs::path path;
};

// Keys are paths relative to the tree's root, so trees in different places can be matched by name;
// the map's sorted order keeps the report's order stable.
std::map<std::string, Node> listing(const fs::path& tree) {
  std::map<std::string, Node> nodes;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree)) {
    Node n;
    n.folder = e.is_directory();
    n.path = e.path();
    nodes.emplace(fs::relative(e.path(), tree).string(), n);
  }
  return nodes;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whole seconds since the epoch, or 0 when stat fails.
time_t modified(const fs::path& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace

std::string tree_differences(const fs::path& expected, const fs::path& actual, Naming naming) {
  std::map<std::string, Node> want;
  // Only the key is converted: a name byte 0xE9 becomes the UTF-8 bytes C3 A9, while node.path
  // keeps the name on disk, by which the file is opened later.
  for (auto& [name, node] : listing(expected))
    want.emplace(naming == Naming::by_the_stub ? code_pages::to_utf8(1252, name) : name, node);
  const std::map<std::string, Node> got = listing(actual);
  std::string report;
  int shown = 0;
  // Counts every difference but writes only the first 10, so that with 13 the closing line can say
  // "... 3 more".
  const auto note = [&](const std::string& line) {
    if (shown++ < 10) report += line + "\n";
  };
  for (const auto& [name, node] : want) {
    const auto other = got.find(name);
    if (other == got.end()) {
      note("missing: " + name);
    } else if (node.folder != other->second.folder) {
      note("a " + std::string(node.folder ? "folder" : "file") + " became a " +
           (node.folder ? "file" : "folder") + ": " + name);
    } else if (!node.folder) {
      if (contents(node.path) != contents(other->second.path)) note("other bytes: " + name);
      const long apart = static_cast<long>(modified(node.path) - modified(other->second.path));
      // An odd second such as 13 kept as 12 is 1 apart and passes; a gap of 2 in either direction
      // is reported.
      if (std::labs(apart) >= 2) note("times " + std::to_string(apart) + " seconds apart: " + name);
    }
  }
  // Names in both trees were compared above, so only unmatched ones are left to report.
  for (const auto& [name, node] : got)
    if (!want.count(name)) note("extra: " + name);
  if (shown > 10) report += "... " + std::to_string(shown - 10) + " more\n";
  return report;
}

size_t files_in(const fs::path& tree) {
  size_t n = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file()) ++n;
  return n;
}
