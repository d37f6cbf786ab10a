// Making the conformance corpus once per build tree, safely when several cases start at once.
#include "tests/conformance/corpus.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bump when the corpus changes, so that older build trees make it again.
const char* const STAMP = "corpus v4";

struct Source {
  fs::path folder;
  std::string label;  // the corpus folder its files go to
  size_t max_files;
  uintmax_t max_bytes;
  uintmax_t max_file_bytes;  // larger files are passed over, so that many files fit
};

const size_t MAX_TOTAL_FILES = 3000;
// Names stay well inside the 200 bytes the stub takes, with room for a folder of the tests'.
const size_t MAX_NAME_BYTES = 160;

// The folder of the machine's own libraries: the multiarch one where there is one.
fs::path library_folder() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find("-linux-") != std::string::npos && e.is_directory(ec)) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? fs::path("/usr/lib") : found.front();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A component that Windows can create as it is: no reserved character, no trailing dot or
// blank, no device name.
bool windows_can_hold(const std::string& component) {
  if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
  for (unsigned char c : component)
    if (c < 0x20 || c >= 0x7F || std::strchr("\\<>:\"|?*", c)) return false;
  const std::string base = lower(component.substr(0, component.find('.')));
  static const char* const devices[] = {"con", "prn", "aux", "nul"};
  for (const char* d : devices)
    if (base == d) return false;
  return !(base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0));
}

class Builder {
 public:
  explicit Builder(fs::path root) : root_(std::move(root)) {}

  void copy_from(const Source& source) {
    files_ = 0;
    bytes_ = 0;
    walk(source, source.folder, fs::path(source.label));
  }

  // Gives every file its own time: a midday hour (so that no zone's change of clocks makes a
  // time ambiguous), an odd second (which DOS times cannot hold), on days spread over a decade.
  void set_time(const fs::path& file) {
    const long i = static_cast<long>(timed_++);
    const long day = (i * 7) % 4000;
    const time_t t = 1420070400 + day * 86400 + 9 * 3600 + (i % 8) * 3600 + (i * 97) % 3540 +
                     ((i * 97) % 3540 % 2 == 0 ? 1 : 0);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
      throw std::runtime_error("cannot set the time of " + file.string());
  }

  void write(const std::string& relative, const std::string& content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    set_time(path);
  }

  void folder(const std::string& relative) { fs::create_directories(root_ / relative); }

  size_t total_files() const { return total_files_; }

 private:
  // False when a folder on the way, or the name itself, differs from one taken before only
  // in case: Windows would make the two one file.
  bool distinct_on_windows(const fs::path& relative) {
    fs::path prefix;
    for (const fs::path& part : relative) {
      prefix /= part;
      const auto [it, fresh] = taken_.emplace(lower(prefix.string()), prefix.string());
      if (!fresh && it->second != prefix.string()) return false;
    }
    return true;
  }

  void walk(const Source& source, const fs::path& folder, const fs::path& relative) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      if (files_ >= source.max_files || total_files_ >= MAX_TOTAL_FILES) return;
      const std::string name = entry.filename().string();
      const fs::path inside = relative / name;
      if (!windows_can_hold(name) || inside.string().size() > MAX_NAME_BYTES) continue;
      const fs::file_status status = fs::symlink_status(entry, ec);
      if (ec) continue;
      if (fs::is_directory(status)) {
        walk(source, entry, inside);
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      const uintmax_t size = fs::file_size(entry, ec);
      if (ec || size > source.max_file_bytes || bytes_ + size > source.max_bytes) continue;
      if (access(entry.c_str(), R_OK) != 0 || !distinct_on_windows(inside)) continue;
      const fs::path target = root_ / inside;
      fs::create_directories(target.parent_path());
      if (!fs::copy_file(entry, target, ec) || ec) continue;
      fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
      set_time(target);
      ++files_;
      ++total_files_;
      bytes_ += size;
    }
  }

  fs::path root_;
  std::map<std::string, std::string> taken_;  // lower case -> as taken
  size_t files_ = 0;
  uintmax_t bytes_ = 0;
  size_t total_files_ = 0;
  size_t timed_ = 0;
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The cases real files may not show: sizes at the output buffer's and the progress step's
// edges, empty files and folders, names with blanks or beyond ASCII, a hidden file, a deep path,
// a long name, long runs for the decoder's longest matches.
void write_handmade(Builder& b) {
  b.write("handmade/empty.txt", "");
  b.write("handmade/one.byte", "x");
  b.write("handmade/block-2048.bin", random_bytes(2048, 1));
  b.write("handmade/block-2049.bin", random_bytes(2049, 2));
  b.write("handmade/piece-65535.bin", random_bytes(65535, 3));
  b.write("handmade/piece-67584.bin", random_bytes(67584, 4));
  b.write("handmade/zeros-3MiB.bin", std::string(3 << 20, '\0'));
  std::string runs;
  for (int i = 0; runs.size() < 300000; ++i)
    runs += std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + i % 26)) + "\n";
  b.write("handmade/runs.txt", runs);
  b.write("handmade/.hidden", "not shown by ls\n");
  b.write("handmade/UPPER CASE.TXT", "NAME IN CAPITALS\n");
  // Bytes beyond ASCII, which every side must pass through as they are.
  b.write("handmade/na\xC3\xAFve caf\xC3\xA9.txt", "UTF-8 in the name\n");
  b.write("handmade/with blanks/and more blanks.txt", "blanks in both names\n");
  b.write("handmade/deep/1/2/3/4/5/6/7/8/9/leaf.txt", "nine folders down\n");
  b.write("handmade/" + std::string(140, 'L') + ".txt", "a long name\n");
  b.folder("handmade/empty folder");
  b.folder("handmade/nested/empty/folders");
}

void make_corpus(const fs::path& target) {
  const fs::path partial = target.string() + ".partial";
  fs::remove_all(partial);
  fs::create_directories(partial);
  Builder b(partial);
  write_handmade(b);
  const size_t budget = MAX_TOTAL_FILES;
  b.copy_from({"/usr/share/doc", "doc", budget * 2 / 3, 7u << 20, 48u << 10});
  b.copy_from({library_folder(), "lib", budget, 7u << 20, 256u << 10});
  b.copy_from({"/usr/bin", "bin", budget, 3u << 20, 256u << 10});
  if (b.total_files() < 200)
    throw std::runtime_error("the machine offers too few files for the corpus");
  fs::remove_all(target);
  fs::rename(partial, target);
}

}  // namespace

fs::path conformance_corpus() {
  const fs::path work = SFX_CONFORMANCE_WORK_DIR;
  const fs::path corpus = work / "corpus";
  const fs::path stamp = work / "corpus.stamp";
  fs::create_directories(work);
  const int lock = open((work / "corpus.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the corpus");
  std::string made;
  std::getline(std::ifstream(stamp), made);
  try {
    if (made != STAMP || !fs::is_directory(corpus)) {
      fs::remove(stamp);
      make_corpus(corpus);
      std::ofstream(stamp) << STAMP << "\n";
    }
  } catch (...) {
    close(lock);
    throw;
  }
  close(lock);
  return corpus;
}
