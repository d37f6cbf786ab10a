// Whole-process extraction: "sfxtool extract" of a self-extractor against unzip, bsdtar and 7z.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/median.h"

#ifndef SFX_BENCH_CACHE_DIR
// Times several tools extracting the same tree as whole processes, and prints medians, ratios and
// peak memory. For each corpus, prepare() makes or reuses the tree and its zip and builds the
// self-extractor. run_corpus() then runs each tool once as a warm-up, compares the result with
// ours, and times the rounds through extract_once() and run_program(). parse() has to come first,
// as it may set the global sfxtool that prepare() and ours_command() read. Failures travel as
// exceptions up to main().
#define SFX_BENCH_CACHE_DIR "bench-corpora"
#endif
#ifndef SFX_TOOL_PATH
#define SFX_TOOL_PATH "sfxtool"
#endif
#ifndef SFX_BUILD_TYPE
#define SFX_BUILD_TYPE ""
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

// ---- The corpus: a tree of this machine's files, as someone would ship them to Windows ----

// Bumped whenever the choice of files changes, so that an older cached tree is not taken.
constexpr const char* kTreeStamp = "extract-tree 3";
// The destination folder and the entry name share the stub's 260 characters.
constexpr size_t kMaxRelativePath = 160;
// A handful of huge libraries would otherwise make up the whole binary part.
constexpr uint64_t kMaxFileSize = 16u << 20;

bool any_file(const std::string&) {
  return true;
}
// One part of a tree: files under `roots`, root by root in path order, until `budget` bytes
// are taken. Each root lands in the tree under its own name.
struct Source {
  std::vector<std::string> roots;
  // One full path whose subtree is left out; empty for none.
  std::string skip;
  // Tested before each file is taken, so the last file may carry the total past it.
  uint64_t budget;
  // Gets the bare file name, without its folders.
  bool (*wanted)(const std::string& name);
};

// The small tree: many small files, every header and package document of the machine.
std::vector<Source> small_sources() {
  // With unlimited budgets, the size of this tree depends on what the machine has installed, less
  // what the size and name checks in copy_source() drop.
  return {
      {{"/usr/include"}, "/usr/include/wine", UINT64_MAX, any_file},
      {{"/usr/share/doc"}, "", UINT64_MAX, any_file},
  };
}

// Windows would refuse the name, fold it onto another, or take it for a device.
bool fits_windows(const std::string& relative) {
  if (relative.size() > kMaxRelativePath) return false;
  std::string component;
  std::istringstream parts(relative);
  while (std::getline(parts, component, '/')) {
    if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
    for (unsigned char c : component) {
      // Only printable ASCII passes. A zero byte is already caught by the first test, which
      // matters because strchr would find it as the string's terminator.
      if (c < 0x20 || c > 0x7E || std::strchr("<>:\"|?*\\", c)) return false;
    }
    // Device names count with an extension too: "aux.tar.gz" has the stem "aux" and is refused,
    // while "auxiliary.h" passes.
    std::string stem = component.substr(0, component.find('.'));
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                          "com3", "com4", "lpt1", "lpt2", "lpt3"};
    for (const char* d : devices) {
      if (stem == d) return false;
    }
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Windows names are case-blind: a path whose file or folders differ only in case from one
// already taken would land on it, and the trees of the tools would rightly differ.
class CaseBlindNames {
 public:
  // Claims a path and its parent folders, or returns false and records nothing. After "a/b.h",
  // both "a/B.h" and "A/c.h" are refused, while "a/c.h" is taken.
  bool take(const std::string& relative) {
    std::vector<std::pair<std::string, bool>> parts;  // prefix, is a folder
    // "linux/usb/ch9.h" gives the folders "linux" and "linux/usb", then the file itself.
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1))
      parts.emplace_back(relative.substr(0, at), true);
    parts.emplace_back(relative, false);
    for (const auto& [path, folder] : parts) {
      auto it = taken_.find(lower(path));
      if (it == taken_.end()) continue;
      // A name already present is acceptable only as the same folder in the same spelling. The
      // last test refuses a file taken twice.
      if (it->second.first != path || it->second.second != folder || !folder) return false;
    }
    // Runs only after every part has passed, so a refused path reserves no folder names. emplace
    // leaves folders that are already known as they are.
    for (const auto& [path, folder] : parts)
      taken_.emplace(lower(path), std::make_pair(path, folder));
    return true;
  }

 private:
  // Lower-cased path to the spelling first seen and whether it is a folder.
  std::map<std::string, std::pair<std::string, bool>> taken_;
};

struct TreeFigures {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t packed_bytes = 0;
};

// Works in two passes: it collects the candidates of every root, then copies them in order until
// the budget is reached. Files that cannot be read or copied are passed over, and only copied ones
// count in the figures.
void copy_source(const Source& source, const fs::path& tree, CaseBlindNames& names,
                 TreeFigures& figures) {
  std::vector<std::pair<std::string, std::string>> found;  // host path, path in the tree
  for (const std::string& root : source.roots) {
    // Marks where this root's entries begin, so that the sort below orders them among themselves
    // and leaves the roots in their given order. Without the sort, the choice under a budget would
    // follow the directory order of the file system.
    size_t from = found.size();
    std::error_code ec;
    // With an error code instead of exceptions, a root that does not exist simply adds nothing.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::string path = it->path().string();
      if (!source.skip.empty() && path == source.skip) {
        // Stops the descent into this folder; the loop's increment then moves on to its next
        // sibling.
        it.disable_recursion_pending();
        continue;
      }
      std::error_code status_ec;
      // symlink_status does not follow links, so symbolic links are left out and the tree holds
      // regular files only.
      if (!fs::is_regular_file(it->symlink_status(status_ec)) || status_ec) continue;
      if (!source.wanted(it->path().filename().string())) continue;
      // Taking the path relative to the root's parent keeps the root's own name:
      // "/usr/include/stdio.h" becomes "include/stdio.h".
      found.emplace_back(path,
                         fs::path(path).lexically_relative(fs::path(root).parent_path()).string());
    }
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(from), found.end());
  }
  uint64_t taken = 0;
  for (const auto& [host, relative] : found) {
    if (taken >= source.budget) break;
    std::error_code ec;
    uint64_t size = fs::file_size(host, ec);
    if (ec || size > kMaxFileSize || !fits_windows(relative)) continue;
    // take() comes last because it records the name. A file dropped by an earlier test must not
    // block another that differs from it only in case.
    if (access(host.c_str(), R_OK) != 0 || !names.take(relative)) continue;
    fs::path target = tree / relative;
    fs::create_directories(target.parent_path());
    if (!fs::copy_file(host, target, fs::copy_options::overwrite_existing, ec) || ec) continue;
    taken += size;
    figures.files++;
  }
  figures.bytes += taken;
}

// The large tree: a few large files, the text, binary and mixed corpora of the decoder benchmark
// (made of this machine's files; one cache serves both) cut into files of 16 MiB.
void add_large_files(const fs::path& tree, const std::string& cache, double scale,
                     TreeFigures& figures) {
  // The cast cuts to whole MiB before the shift. A scale of 1 gives 100 MiB for each of the three
  // kinds; a size of 10 MiB gives a scale of 0.033 and 3 MiB each.
  const uint64_t corpus_size = static_cast<uint64_t>(100.0 * scale) << 20;
  const size_t file_size = 16u << 20;
  for (corpus::Kind kind : {corpus::Kind::text, corpus::Kind::binary, corpus::Kind::mixed}) {
    corpus::Corpus c = corpus::load_or_make(kind, corpus_size, cache);
    fs::path folder = tree / corpus::kind_name(kind);
    fs::create_directories(folder);
    // A corpus of 100 MiB becomes seven files: part-00 to part-05 of 16 MiB each and part-06 with
    // the remaining 4 MiB.
    for (size_t at = 0, n = 0; at < c.data.size(); at += file_size, n++) {
      size_t size = std::min(c.data.size() - at, file_size);
      char name[32];
      std::snprintf(name, sizeof name, "part-%02zu.%s", n,
                    kind == corpus::Kind::text ? "txt" : "bin");
      std::ofstream out(folder / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.data.data() + at),
                static_cast<std::streamsize>(size));
      if (!out) throw std::runtime_error("cannot write the large tree");
      figures.files++;
      figures.bytes += size;
    }
  }
}

// A file that cannot be opened gives an empty string. prepare() relies on this when there is no
// stamp yet.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- Running the tools ----

struct Result {
  double wall = 0, user = 0, sys = 0;
  // The raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS; it is not an exit code.
  int status = -1;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs a program with standard output and error going to `log`, and measures it as the kernel
// accounts for it.
Result run_program(const std::vector<std::string>& args, const fs::path& log) {
  // The pointers refer into the strings of args, which must stay unchanged until the spawn. The
  // list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that asks a question reads end of file at once instead of waiting for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of descriptor 1. Sharing one open file also means one write position,
  // so output and errors do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Started before the spawn, so process creation and program loading are part of the wall time.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Done before rc is looked at, so that the failure path releases the actions too.
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so the message comes from rc and not from errno.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  Result r;
  rusage usage{};
  // wait4 reports the usage of this one child and the descendants it waited for, where
  // RUSAGE_CHILDREN would add up all the runs so far.
  if (wait4(pid, &r.status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.user = seconds(usage.ru_utime);
  r.sys = seconds(usage.ru_stime);
  return r;
}

// Looks in three fixed folders and does not consult PATH.
bool installed(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// One row of the comparison. command builds the argument list from the row itself, so a plain
// function pointer is enough and the archive can differ: ours reads the self-extractor, the others
// the zip.
struct Tool {
  std::string name;
  std::vector<std::string> (*command)(const Tool& self, const fs::path& out);
  std::string archive;  // what it extracts
  // One result for each timed round; the warm-up run is not among them.
  std::vector<Result> timed;
};

// A bare name is searched for in PATH by posix_spawnp. parse() replaces it with an absolute path
// when --sfxtool is given.
std::string sfxtool = SFX_TOOL_PATH;

std::vector<std::string> ours_command(const Tool& t, const fs::path& out) {
  return {sfxtool, "extract", t.archive, "-d", out.string(), "--overwrite"};
}
std::vector<std::string> unzip_command(const Tool& t, const fs::path& out) {
  return {"unzip", "-o", "-q", t.archive, "-d", out.string()};
}
std::vector<std::string> bsdtar_command(const Tool& t, const fs::path& out) {
  return {"bsdtar", "-xf", t.archive, "-C", out.string()};
}
std::vector<std::string> sevenzip_command(const Tool& t, const fs::path& out) {
  // 7z wants the folder joined to -o without a space.
  return {"7z", "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), t.archive};
}

// Every run starts in an empty folder, with the previous run's files gone and written back, so
// that no run pays for the write-back of another's.
Result extract_once(const Tool& tool, const fs::path& work,
                    const std::vector<std::string>& wrapper = {}) {
  // run_corpus() builds the same "out-" name to compare and to delete the trees, so the two must
  // change together.
  fs::path out = work / ("out-" + tool.name);
  fs::remove_all(out);
  fs::create_directories(out);
  sync();
  std::vector<std::string> args = tool.command(tool, out);
  // The wrapper goes in front of the tool's own arguments, giving for example /usr/bin/time with
  // its options and then unzip with its own. time passes on the exit status of the command, so the
  // check below still judges the tool.
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  fs::path log = work / ("log-" + tool.name + ".txt");
  Result r = run_program(args, log);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first. Death by a
  // signal counts as a failure, and so does any status other than 0.
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    throw std::runtime_error(tool.name + " failed (status " + std::to_string(r.status) +
                             "); its output is in " + log.string());
  }
  return r;
}

// Both trees the same, file by file and byte by byte, with nothing on either side only.
void check_same_tree(const fs::path& a, const fs::path& b, const fs::path& work) {
  // diff exits with 1 for a difference and 2 for trouble such as a missing folder; both end the
  // benchmark here.
  Result r = run_program({"diff", "-r", "-q", a.string(), b.string()}, work / "log-diff.txt");
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    throw std::runtime_error(a.string() + " and " + b.string() + " differ; see " +
                             (work / "log-diff.txt").string());
  }
}

// Entries by method, from the central directory; the archives here are never in ZIP64 form.
struct ArchiveFigures {
  // entries is the sum of the other three.
  uint64_t entries = 0, stored = 0, deflated = 0, folders = 0;
};

uint32_t get32(const std::string& b, size_t at) {
  // Each byte goes through uint8_t first, because a plain char of 0x80 or more may be negative and
  // would fill the upper bits. Bytes 50 4B 01 02 give 0x02014b50.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Finds the end record near the end of the file, reads the central directory it points to, and
// walks the directory's entries without touching the file data.
ArchiveFigures archive_figures(const fs::path& zip) {
  std::ifstream in(zip, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // The end record has 22 fixed bytes and a comment of at most 65535, so this tail is long enough
  // to hold it. A smaller file is read whole.
  std::streamoff tail_size = std::min<std::streamoff>(size, 65536 + 22);
  std::string tail(static_cast<size_t>(tail_size), '\0');
  in.seekg(size - tail_size);
  in.read(&tail[0], tail_size);
  // The last match is taken, as the same four bytes may also turn up in data before the record.
  size_t end = tail.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > tail.size())
    throw std::runtime_error("no end record in " + zip.string());
  uint32_t directory_size = get32(tail, end + 12), directory_offset = get32(tail, end + 16);
  std::string dir(directory_size, '\0');
  in.seekg(directory_offset);
  in.read(&dir[0], directory_size);
  ArchiveFigures f;
  // An entry has 46 fixed bytes before its name. The walk stops at the first place without an
  // entry's signature or without room for one.
  for (size_t at = 0; at + 46 <= dir.size() && get32(dir, at) == 0x02014b50;) {
    uint16_t name_length = get16(dir, at + 28);
    f.entries++;
    // Folder entries end in a slash. They are picked out before the method is looked at, since
    // with method 0 they would count as stored files.
    if (dir[at + 46 + name_length - 1] == '/') {
      f.folders++;
    } else if (get16(dir, at + 10) == 0) {
      f.stored++;
    } else {
      f.deflated++;
    }
    // Name, extra field and comment follow the fixed part: a name of 11, an extra field of 24 and
    // no comment make a step of 81 bytes.
    at += 46 + name_length + get16(dir, at + 30) + get16(dir, at + 32);
  }
  return f;
}

// The tool's version: the first line it prints, without the credits that follow it.
std::string version_of(const std::vector<std::string>& args, const fs::path& work) {
  fs::path log = work / "log-version.txt";
  // The exit status is not looked at; whatever the tool printed, on either output, is searched for
  // the line.
  run_program(args, log);
  std::istringstream in(read_text(log));
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Each separator cuts what the one before has left: "tool 1.2 - library 3" becomes "tool 1.2".
    // A line without separators stays whole, as find then returns npos.
    for (const char* credits : {" : ", ", by ", " - "}) line = line.substr(0, line.find(credits));
    return line;
  }
  return "?";
}

struct Options {
  double size_mib = 300;
  int runs = 5;
  std::string cache = SFX_BENCH_CACHE_DIR;
  std::vector<std::string> corpora = {"small", "large"};
  bool prepare_only = false;
};

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: extract_bench [--corpus small|large] [--size-mib N] [--runs N] [--cache DIR]\n"
      "                     [--sfxtool FILE] [--prepare-only]\n"
      "  --corpus NAME   only one tree: small (the machine's headers and package documents,\n"
      "                  many small files) or large (a few large files); default both\n"
      "  --size-mib N    about how large the large tree is, in MiB (default 300)\n"
      "  --runs N        timed runs per tool, taking turns; the median counts (default 5)\n"
      "  --cache DIR     where the trees, their archives and the runs' folders are kept\n"
      "  --sfxtool FILE  the sfxtool to measure (default: this build's)\n"
      "  --prepare-only  make the trees, the archives and the self-extractors, print their\n"
      "                  paths and stop (for profiling by hand)\n");
  std::exit(2);
}

// Reads the arguments from left to right, so a repeated option takes its last value. Anything it
// does not accept ends the process through usage().
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--prepare-only") {
      o.prepare_only = true;
      continue;
    }
    // Every option from here on takes a value, so a last argument without one is an error whatever
    // its name.
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (arg == "--size-mib") {
      // atof gives 0 for text that is not a number, which the lower limit then refuses. The run
      // count below works the same way with atoi.
      o.size_mib = std::atof(value);
      if (o.size_mib < 1 || o.size_mib > 2000) usage();
    } else if (arg == "--runs") {
      o.runs = std::atoi(value);
      if (o.runs <= 0) usage();
    } else if (arg == "--cache") {
      o.cache = value;
    } else if (arg == "--sfxtool") {
      // Without a slash in it, the name would be searched for in PATH when spawned, and a file in
      // the current folder would be missed.
      sfxtool = fs::absolute(value).string();
    } else if (arg == "--corpus") {
      if (std::strcmp(value, "small") != 0 && std::strcmp(value, "large") != 0) usage();
      o.corpora = {value};
    } else {
      usage();
    }
  }
  return o;
}

struct Prepared {
  fs::path tree, zip, exe, work;
  TreeFigures figures;
  // True when the tree and zip came from an earlier run; it only affects what is printed.
  bool cached = false;
};

// A tree and its archive are made once per corpus and size and kept; the self-extractor is made
// anew each time, from the stub of this build.
Prepared prepare(const Options& o, const std::string& corpus) {
  Prepared p;
  char size_name[48];
  // The small tree does not depend on --size-mib, so its folder has no size in it. The large one
  // has a folder for each size: 300 gives "extract-300" and 2.5 gives "extract-2.5".
  if (corpus == "small") {
    std::snprintf(size_name, sizeof size_name, "extract-small");
  } else {
    std::snprintf(size_name, sizeof size_name, "extract-%g", o.size_mib);
  }
  // Made absolute because zip is started after a change into the tree, where a relative archive
  // path would point elsewhere.
  fs::path base = fs::absolute(fs::path(o.cache) / size_name);
  p.tree = base / "tree";
  p.zip = base / "corpus.zip";
  p.exe = base / "corpus-sfx.exe";
  p.work = base / "runs";
  fs::path stamp = base / "tree.stamp";
  const double scale = o.size_mib / 300.0;

  std::istringstream cached(read_text(stamp));
  std::string line;
  std::getline(cached, line);
  // The stamp holds kTreeStamp on its first line and three numbers on the second. A different
  // stamp, a missing zip or an unreadable number leads to a fresh build.
  p.cached =
      line == kTreeStamp && fs::exists(p.zip) &&
      static_cast<bool>(cached >> p.figures.files >> p.figures.bytes >> p.figures.packed_bytes);
  if (!p.cached) {
    std::fprintf(stderr, "making the tree in %s\n", p.tree.c_str());
    fs::remove_all(base);
    fs::create_directories(p.tree);
    // A stamp that broke off in its numbers may have filled some of the figures, and the functions
    // below add to them.
    p.figures = TreeFigures{};
    // Shared by all sources of the tree, so that clashes between two sources are caught as well.
    CaseBlindNames names;
    if (corpus == "small") {
      for (const Source& s : small_sources()) copy_source(s, p.tree, names, p.figures);
    } else {
      add_large_files(p.tree, o.cache, scale, p.figures);
    }
    std::fprintf(stderr, "zipping it at level 9\n");
    // zip takes a name without an extension of its own as wanting ".zip" appended.
    fs::path partial = base / "partial.zip";
    // sh receives the tree as $0 and the archive as $1, so the paths need no escaping inside the
    // script. The change of folder makes the entry names relative to the tree.
    Result r = run_program(
        {"sh", "-c", "cd \"$0\" && exec zip -9 -r -q \"$1\" .", p.tree.string(), partial.string()},
        base / "log-zip.txt");
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
      throw std::runtime_error("zip failed; see " + (base / "log-zip.txt").string());
    // corpus.zip gets its name only once zip has succeeded, so a half-written archive is not found
    // by the exists test above.
    fs::rename(partial, p.zip);
    std::ostringstream s;
    s << kTreeStamp << '\n'
      << p.figures.files << ' ' << p.figures.bytes << ' ' << p.figures.packed_bytes << '\n';
    // Written last: if the work stops earlier, there is no stamp and the next run starts over.
    write_text(stamp, s.str());
  }
  fs::create_directories(p.work);
  Result r = run_program({sfxtool, "build", "-o", p.exe.string(), "--zip", p.zip.string()},
                         p.work / "log-build.txt");
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
    throw std::runtime_error("sfxtool build failed; see " + (p.work / "log-build.txt").string());
  return p;
}

// The peak resident set in kB that "/usr/bin/time -f %M -o FILE" wrote.
long time_peak_kb(const fs::path& file) {
  return std::atol(read_text(file).c_str());
}

struct CorpusOutcome {
  // Ours divided by the other, so a value below 1 means that ours took less time.
  double vs_unzip = 0;
  double vs_bsdtar = -1;  // none without bsdtar
  // Stays at -1 when /usr/bin/time is not there to measure it.
  long peak_kb = -1;
};

CorpusOutcome run_corpus(const Options& o, const std::string& corpus) {
  Prepared p = prepare(o, corpus);
  ArchiveFigures a = archive_figures(p.zip);
  std::printf("\n==== corpus %s ====\n", corpus.c_str());
  std::printf(
      "tree: %llu files, %.1f MB%s\n  %s\n", static_cast<unsigned long long>(p.figures.files),
      static_cast<double>(p.figures.bytes) / 1e6, p.cached ? " (cached)" : "", p.tree.c_str());
  std::printf(
      "archive (zip -9 -r): %.1f MB, %llu entries: %llu deflated, %llu stored, %llu "
      "folders\n  %s\n",
      static_cast<double>(fs::file_size(p.zip)) / 1e6, static_cast<unsigned long long>(a.entries),
      static_cast<unsigned long long>(a.deflated), static_cast<unsigned long long>(a.stored),
      static_cast<unsigned long long>(a.folders), p.zip.c_str());
  std::printf("self-extractor: %.1f MB\n  %s\n", static_cast<double>(fs::file_size(p.exe)) / 1e6,
              p.exe.c_str());
  if (p.figures.bytes < 100000000 || (corpus == "small" && p.figures.files < 2000)) {
    std::printf(
        "note: a smaller tree than the 100 MB (and, for the small one, thousands of files) the "
        "figures are meant for\n");
  }
  CorpusOutcome outcome;
  if (o.prepare_only) return outcome;

  // The positions carry meaning below: ours is 0, unzip is 1, and bsdtar is 2 when installed. 7z
  // therefore has to be added after bsdtar.
  std::vector<Tool> tools = {{"ours", ours_command, p.exe.string(), {}},
                             {"unzip", unzip_command, p.zip.string(), {}}};
  const bool have_bsdtar = installed("bsdtar");
  if (have_bsdtar) tools.push_back({"bsdtar", bsdtar_command, p.zip.string(), {}});
  if (installed("7z")) tools.push_back({"7z", sevenzip_command, p.zip.string(), {}});

  std::printf("\nours:   sfxtool extract SFX -d OUT --overwrite (%s)\n", sfxtool.c_str());
  std::printf("unzip:  unzip -o -q ZIP -d OUT (%s)\n", version_of({"unzip", "-v"}, p.work).c_str());
  if (have_bsdtar)
    std::printf("bsdtar: bsdtar -xf ZIP -C OUT (%s)\n",
                version_of({"bsdtar", "--version"}, p.work).c_str());
  if (installed("7z"))
    std::printf("7z:     7z x -y ZIP -oOUT (%s)\n", version_of({"7z"}, p.work).c_str());
  std::fflush(stdout);

  // The warm-up runs, which put the archive in the page cache for every tool, run under
  // /usr/bin/time for the tools' peak memory. (The rusage of a process spawned from here would
  // include this one's peak, as the kernel keeps the peak of the memory a process leaves at exec.)
  const bool have_time = access("/usr/bin/time", X_OK) == 0;
  std::vector<long> peak(tools.size(), -1);
  // Ours runs first, so its tree is there for each later tool to be compared with. It stays in
  // place until the timed rounds clear it.
  for (size_t t = 0; t < tools.size(); t++) {
    fs::path peak_file = p.work / ("peak-" + tools[t].name + ".txt");
    std::vector<std::string> wrapper;
    if (have_time) wrapper = {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()};
    extract_once(tools[t], p.work, wrapper);
    if (have_time) peak[t] = time_peak_kb(peak_file);
    if (t >= 1) {
      check_same_tree(p.work / "out-ours", p.work / ("out-" + tools[t].name), p.work);
      std::printf("same tree from ours and %s (diff -r)\n", tools[t].name.c_str());
    }
  }
  outcome.peak_kb = peak[0];
  std::fflush(stdout);

  // Turns in alternating order, so that a drift of the machine's state weighs on every tool
  // alike.
  std::vector<double> vs_unzip, vs_bsdtar;
  for (int r = 0; r < o.runs; r++) {
    std::vector<size_t> order(tools.size());
    // With four tools, round 0 runs 0, 1, 2, 3 and round 1 runs 3, 2, 1, 0.
    for (size_t t = 0; t < order.size(); t++) order[t] = r % 2 ? order.size() - 1 - t : t;
    for (size_t t : order) tools[t].timed.push_back(extract_once(tools[t], p.work));
    // Each tool has gained exactly one result in this round, so back() pairs runs made close
    // together in time.
    vs_unzip.push_back(tools[0].timed.back().wall / tools[1].timed.back().wall);
    if (have_bsdtar) vs_bsdtar.push_back(tools[0].timed.back().wall / tools[2].timed.back().wall);
  }

  std::printf("\nwall time, median of %d runs after a warm-up; each run into a fresh folder\n",
              o.runs);
  std::printf("%-7s %9s %9s %9s %9s %9s %9s %10s\n", "tool", "median s", "min s", "user s", "sys s",
              "MB/s", "vs unzip", "peak kB");
  // Worked out before the table because the row of ours comes first and is already divided by it.
  // parse() demands at least one run, so there are values to take the median of.
  const double unzip_median = [&] {
    std::vector<double> w;
    for (const Result& r : tools[1].timed) w.push_back(r.wall);
    return median(w);
  }();
  // t has to be a reference: its address minus tools.data() gives the index into peak, which a
  // copy would not.
  for (const Tool& t : tools) {
    std::vector<double> wall, user, sys;
    for (const Result& r : t.timed) {
      wall.push_back(r.wall);
      user.push_back(r.user);
      sys.push_back(r.sys);
    }
    double m = median(wall);
    // MB here is a million bytes: a tree of 300 MB with a median of 1.5 s shows 200.0.
    std::printf("%-7s %9.3f %9.3f %9.3f %9.3f %9.1f %9.2f %10ld\n", t.name.c_str(), m,
                *std::min_element(wall.begin(), wall.end()), median(user), median(sys),
                static_cast<double>(p.figures.bytes) / 1e6 / m, m / unzip_median,
                peak[&t - tools.data()]);
  }
  std::printf(
      "(MB/s counts the tree's bytes; vs unzip compares the medians; the ratios below are the\n"
      "medians of the runs' own ratios, ours / the other; peak kB is from the warm-up run,\n"
      "/usr/bin/time -f %%M)\n");
  // The trees extracted are as large as the corpus, once per tool: none is kept.
  for (const Tool& t : tools) fs::remove_all(p.work / ("out-" + t.name));
  outcome.vs_unzip = median(vs_unzip);
  std::printf("\n%s: extract vs unzip: ratio %.2f\n", corpus.c_str(), outcome.vs_unzip);
  if (have_bsdtar) {
    outcome.vs_bsdtar = median(vs_bsdtar);
    std::printf("%s: extract vs bsdtar: ratio %.2f\n", corpus.c_str(), outcome.vs_bsdtar);
  }
  std::fflush(stdout);
  return outcome;
}

int run(const Options& o) {
  std::string build_type = SFX_BUILD_TYPE;
  // An empty build type, the default when the macro is not set, gives the warning too. The
  // benchmark carries on regardless.
  if (build_type != "RelWithDebInfo" && build_type != "Release") {
    std::printf("warning: built as '%s'; the figures mean something only in an optimised build\n",
                build_type.c_str());
  }
  // Checked before any tree is made, so a missing program shows up at once and not after a long
  // preparation. bsdtar and 7z are optional and are looked for in run_corpus().
  for (const char* needed : {"zip", "unzip", "diff"}) {
    if (!installed(needed)) throw std::runtime_error(std::string(needed) + " is not installed");
  }
  std::vector<std::pair<std::string, CorpusOutcome>> outcomes;
  for (const std::string& corpus : o.corpora) outcomes.emplace_back(corpus, run_corpus(o, corpus));
  if (o.prepare_only) return 0;

  std::printf("\npeak memory of sfxtool extract:");
  for (const auto& [name, outcome] : outcomes)
    std::printf(" %s %ld kB", name.c_str(), outcome.peak_kb);
  std::printf("\n");
  // -1 lies below any real ratio and is also what an outcome holds without bsdtar, so a negative
  // result means there was none to compare with.
  double worst = -1;
  for (const auto& [name, outcome] : outcomes) worst = std::max(worst, outcome.vs_bsdtar);
  if (worst < 0) {
    std::printf("extract vs bsdtar: bsdtar is not installed\n");
  } else {
    std::printf("extract vs bsdtar: worst ratio %.2f\n", worst);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    // Flushes the buffered report first, so that the error comes after it when both outputs go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "extract_bench: %s\n", e.what());
    return 1;
  }
}
