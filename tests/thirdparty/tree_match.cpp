// Tree comparison by names and bytes.
#include "tests/thirdparty/tree_match.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/host/code_pages.h"

namespace fs = std::filesystem;

namespace {

// One entry of a tree, reduced to what is compared. The default value, a file with no bytes, is
// also what item_at() gives for a path that lstat cannot reach.
struct Item {
  bool folder = false;
  std::string bytes;
};

// The stub names its files with the entries' bytes, and its desktop, in code page 1252 as the
// tool runs it, names the host file with their UTF-8 as Wine does. Every byte of 1252 has a
// character, so the bytes come back whole.
const unsigned kStubCodePage = 1252;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A link's bytes are its target; a file's its contents; nothing in the tree is followed.
Item item_at(const fs::path& path) {
  struct stat st;
  Item item;
  if (lstat(path.c_str(), &st) != 0) return item;
  if (S_ISDIR(st.st_mode)) {
    item.folder = true;
  } else if (S_ISLNK(st.st_mode)) {
    // This overload throws filesystem_error if the link cannot be read, unlike the lstat above,
    // whose failure gives an empty Item.
    item.bytes = fs::read_symlink(path).string();
  } else {
    item.bytes = file_bytes(path);
  }
  return item;
}

// Keys are paths relative to `tree`, so two trees can be matched by key. A tree that does not
// exist gives an empty map.
std::map<std::string, Item> listing(const fs::path& tree) {
  std::map<std::string, Item> items;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(tree, ec))) return items;
  // Links to folders are listed but not entered, the iterator's default. An error ends the walk
  // and keeps the items found so far.
  for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
    items[it->path().lexically_relative(tree).string()] = item_at(it->path());
  return items;
}

struct Report {
  std::string text;
  int shown = 0;
  void note(const std::string& line) {
    // Lines past the eighth are counted but not stored: after 11 calls `text` has 8 lines and
    // done() adds "... 3 more".
    if (shown++ < 8) text += line + "\n";
  }
  // Appends to `text`, so call it once, after the last note().
  std::string done() {
    if (shown > 8) text += "... " + std::to_string(shown - 8) + " more\n";
    return text;
  }
};

// Sorting makes the order of names irrelevant, while equal contents still count once per file.
// Folders are left out.
std::vector<std::string> file_contents(const std::map<std::string, Item>& items) {
  std::vector<std::string> all;
  for (const auto& [name, item] : items)
    if (!item.folder) all.push_back(item.bytes);
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

std::string extraction_differences(const fs::path& reference, const fs::path& ours, NameRule rule) {
  const std::map<std::string, Item> want = listing(reference);
  const std::map<std::string, Item> got = listing(ours);
  Report report;
  if (rule == NameRule::contents_only) {
    const std::vector<std::string> a = file_contents(want), b = file_contents(got);
    if (a.size() != b.size())
      report.note("unzip wrote " + std::to_string(a.size()) + " files, the stub's code " +
                  std::to_string(b.size()));
    else if (a != b)
      report.note("the files' contents differ");
    return report.done();
  }
  // Keys of `want` are raw entry bytes and keys of `got` are UTF-8, so each name is converted
  // before the lookup: byte E9 becomes C3 A9.
  for (const auto& [unzip_name, item] : want) {
    const std::string name = code_pages::to_utf8(kStubCodePage, unzip_name);
    const auto other = got.find(name);
    if (other == got.end())
      report.note("missing: " + name);
    else if (item.folder != other->second.folder)
      report.note(std::string(item.folder ? "a folder" : "a file") + " in unzip's, " +
                  (item.folder ? "a file" : "a folder") + " in ours: " + name);
    else if (item.bytes != other->second.bytes)
      report.note("other bytes: " + name + " (" + std::to_string(other->second.bytes.size()) +
                  " bytes, unzip's " + std::to_string(item.bytes.size()) + ")");
  }
  // The reverse lookup turns our UTF-8 names back into 1252 bytes, the form of the keys in `want`.
  for (const auto& [name, item] : got)
    if (!want.count(code_pages::from_utf8(kStubCodePage, name))) report.note("extra: " + name);
  return report.done();
}

std::string file_differences(const fs::path& reference, const fs::path& ours,
                             const std::vector<std::string>& files) {
  Report report;
  for (const std::string& name : files) {
    std::error_code ec;
    const fs::path unzip_name = reference / code_pages::from_utf8(kStubCodePage, name);
    // Names unzip did not write are skipped. symlink_status keeps a link whose target does not
    // exist in the comparison.
    if (!fs::exists(fs::symlink_status(unzip_name, ec))) continue;
    const Item want = item_at(unzip_name), got = item_at(ours / name);
    if (want.folder != got.folder || want.bytes != got.bytes) report.note("other bytes: " + name);
  }
  return report.done();
}
