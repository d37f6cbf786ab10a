// Self-extractors of chosen files for the dialog cases, and unzip's reference of them.
#include "tests/e2e/archives.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tests/e2e/subprocess.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A program that cannot finish cleanly ends the test case here: the exception carries its status
// and both output streams, since nothing else reports them. An empty directory leaves the working
// directory unset.
void run_or_throw(const std::string& what, const std::vector<std::string>& argv,
                  const std::string& directory = "") {
  RunOptions options;
  options.directory = directory;
  options.timeout_seconds = 300;
  RunResult r = run_program(argv, options);
  if (!r.succeeded()) {
    throw std::runtime_error(what + " failed (" + r.status_text() + "): " + r.output + r.errors);
  }
}

// Folders keep the empty content and zero mtime, so a comparison of two folders never turns on
// their modification times.
struct Entry {
  bool folder = false;
  std::string content;
  long long mtime = 0;
};

// Maps each path below root, with forward slashes, to what is there. A root that does not exist
// gives an empty map, so tree_differences lists every expected name as missing instead of
// throwing.
std::map<std::string, Entry> scan(const fs::path& root) {
  std::map<std::string, Entry> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    Entry e;
    e.folder = item.is_directory();
    if (!e.folder) {
      e.content = read_file(item.path());
      struct stat info {};
      // Whole seconds; a failed stat leaves 0.
      if (stat(item.path().c_str(), &info) == 0) e.mtime = info.st_mtime;
    }
    entries[item.path().lexically_relative(root).generic_string()] = e;
  }
  return entries;
}

}  // namespace

// A file that cannot be opened reads as empty, which lets a caller poll for one that is still to
// be written.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
  // A bare file name has no parent, and there is then no folder to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Archive make_archive(const fs::path& folder, const std::vector<ArchiveFile>& files,
                     const std::vector<std::string>& build_options, const std::string& password,
                     const std::string& name, const std::string& zip_options) {
  // Everything in the folder goes, an old archive.zip included, because zip would add to an
  // existing archive. Callers must therefore put their own files or nested archives there
  // afterwards.
  fs::remove_all(folder);
  const fs::path content = folder / "content";
  fs::create_directories(content);
  std::vector<std::string> zip = {"zip", "-q", "-X", zip_options};
  if (!password.empty()) zip.insert(zip.end(), {"-P", password});
  // zip runs inside the content folder, so a relative folder would be looked up from there; pass
  // an absolute one.
  zip.push_back((folder / "archive.zip").string());
  for (const ArchiveFile& f : files) {
    if (!f.name.empty() && f.name.back() == '/') {
      fs::create_directories(content / f.name);
    } else if (f.zeros) {
      // resize_file needs an existing file; growing it from 0 bytes fills it with zeros.
      write_file(content / f.name, "");
      fs::resize_file(content / f.name, f.zeros);
    } else {
      write_file(content / f.name, f.content);
    }
    // Without -r a folder's name adds just its own entry, so files below it must be listed
    // themselves.
    zip.push_back(f.name);  // in archive order, folders as their own entries
  }
  run_or_throw("zip", zip, content.string());

  Archive a{folder / name, folder / "archive.zip", password};
  rebuild_program(a, build_options);
  return a;
}

// Needs the ZIP to exist already and replaces just the program. The password is not passed on, as
// the ZIP's entries are encrypted already.
void rebuild_program(const Archive& a, const std::vector<std::string>& build_options) {
  std::vector<std::string> build = {SFXTOOL_PATH,       "build", "-o",
                                    a.program.string(), "--zip", a.zip.string()};
  build.insert(build.end(), build_options.begin(), build_options.end());
  run_or_throw("sfxtool build", build);
}

// The fixed seed gives the same bytes on every call, and one running state across the files makes
// their contents differ.
std::vector<ArchiveFile> incompressible_files(int count, std::size_t size) {
  std::vector<ArchiveFile> files = {{"big/", ""}};
  // Must not be 0: shifts and XORs would then yield zeros for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < count; ++i) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state >> 56);
    }
    char name[32];
    // Numbered from 1 with at least two digits: i = 0 gives big/part01.bin, i = 15 gives
    // big/part16.bin.
    std::snprintf(name, sizeof name, "big/part%02d.bin", i + 1);
    files.push_back({name, std::move(bytes)});
  }
  return files;
}

void unzip_reference(const Archive& archive, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  // -o overwrites without asking, so unzip never waits for an answer.
  std::vector<std::string> unzip = {"unzip", "-q", "-o"};
  if (!archive.password.empty()) unzip.insert(unzip.end(), {"-P", archive.password});
  unzip.insert(unzip.end(), {archive.zip.string(), "-d", folder.string()});
  run_or_throw("unzip", unzip);
}

// Each name yields one line at most, for the first mismatch in the order presence, kind, content,
// time; a file with other content and another time is reported for its content alone.
std::vector<std::string> tree_differences(const fs::path& expected, const fs::path& actual) {
  const std::map<std::string, Entry> want = scan(expected), got = scan(actual);
  std::vector<std::string> differences;
  for (const auto& [name, e] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      differences.push_back(name + ": missing");
    } else if (it->second.folder != e.folder) {
      // The text tells what the actual tree holds: where a folder was expected, it says a file.
      differences.push_back(name + ": " + (e.folder ? "a file, not a folder" : "a folder"));
    } else if (it->second.content != e.content) {
      differences.push_back(name + ": other content (" + std::to_string(it->second.content.size()) +
                            " bytes, not " + std::to_string(e.content.size()) + ")");
    } else if (it->second.mtime != e.mtime) {
      differences.push_back(name + ": modified at " + std::to_string(it->second.mtime) + ", not " +
                            std::to_string(e.mtime));
    }
  }
  for (const auto& [name, e] : got) {
    if (!want.count(name)) differences.push_back(name + ": not in the archive");
  }
  return differences;
}

}  // namespace e2e
