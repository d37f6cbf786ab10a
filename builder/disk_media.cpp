// Disk folders and floppy images: written with the FAT tools of dosfstools and mtools, read back
// with mtools.
#include "builder/disk_media.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "builder/file_io.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace fs = std::filesystem;

namespace {

// A floppy of 1,440 KiB: mkfs.fat's size is in KiB.
const char* const FLOPPY_KIB = "1440";

// Where a program is, looking also in the folders of system tools that a user's PATH may lack.
std::string find_tool(const std::string& name) {
  // The system folders come last, so a tool found through the user's own PATH wins. An unset PATH
  // counts as empty.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  size_t from = 0;
  while (from <= path.size()) {
    size_t to = path.find(':', from);
    if (to == std::string::npos) to = path.size();
    const fs::path candidate = fs::path(path.substr(from, to - from)) / name;
    // An empty entry, as between two colons, is skipped; a shell would take it for the current
    // folder.
    if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    from = to + 1;
  }
  return "";
}

// Runs a tool and gives its standard output; a failure is a ToolError that names it.
std::string run_tool(const std::vector<std::string>& args) {
  const std::string program = find_tool(args[0]);
  if (program.empty()) throw ToolError(args[0] + " is missing (Debian's dosfstools and mtools)");
  int out[2];
  if (pipe(out) != 0)
    throw ToolError(std::string("cannot run ") + args[0] + ": " + strerror(errno));
  const pid_t child = fork();
  if (child == 0) {
    // The tool's standard output goes into the pipe and its error output is dropped, so the caller
    // learns of a failure through the exit status.
    dup2(out[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    close(out[0]);
    close(out[1]);
    // mtools refuses images whose geometry it does not know unless told not to check.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv fails. _exit leaves the stdio buffers copied from the parent unflushed,
    // which would otherwise be written twice; the nonzero status makes the parent report a
    // failure.
    _exit(127);
  }
  // The parent must close its write end, or the read loop below would never see the end of the
  // output.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waiting: a tool with more output than the pipe holds would block,
  // and waitpid with it.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ToolError(args[0] + " failed on " + args.back());
  return text;
}

// The folder DIR names, without a separator at its end.
fs::path folder_named(const std::string& dir) {
  const fs::path named(dir);
  return named.filename().empty() ? named.parent_path() : named;
}

// The outermost of the folders that `folder` lies in that are not there yet; empty when all are.
fs::path outermost_missing(const fs::path& folder) {
  std::error_code ec;
  fs::path missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing = p;
    if (p == p.parent_path()) break;
  }
  return missing;
}

bool is_image(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

void check_disk_output(const std::string& dir, bool images) {
  std::error_code ec;
  // An absent path passes. is_empty is asked just for a folder, since a plain file is already
  // refused by the test before it.
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
    throw ToolError("'" + dir +
                    "' is not an empty folder; a set of disks is written only into one");
  if (images) {
    // mlabel is not looked for, since writing sets the label through mkfs.fat and just read_disk
    // calls mlabel.
    for (const char* tool : {"mkfs.fat", "mcopy"})
      if (find_tool(tool).empty())
        throw ToolError(std::string("--images needs ") + tool +
                        " (Debian's dosfstools and mtools), which is not installed");
  }
}

DiskSetWriter::DiskSetWriter(const std::string& dir, bool images) : dir_(dir), images_(images) {
  const fs::path named = folder_named(dir);
  std::error_code ec;
  dir_existed_ = fs::is_directory(named, ec);
  const fs::path parent = named.has_parent_path() ? named.parent_path() : fs::path(".");
  if (!dir_existed_) {
    made_folder_ = outermost_missing(parent).string();
    fs::create_directories(parent, ec);
    if (ec) throw ToolError("cannot write '" + dir + "': " + ec.message());
  }
  try {
    // In DIR when it is there: the disks then move into it by renames on the one file system,
    // even when DIR is a mount point, and DIR itself stays as it is.
    folder_.emplace(dir_existed_ ? TemporaryPath(named.string(), named.filename().string(),
                                                 TemporaryPath::folder, dir)
                                 : temporary_beside(dir, TemporaryPath::folder));
  } catch (...) {
    if (!made_folder_.empty()) fs::remove_all(made_folder_, ec);
    throw;
  }
}

DiskSetWriter::~DiskSetWriter() {
  if (file_) std::fclose(file_);
  folder_.reset();
  std::error_code ec;
  if (!made_folder_.empty()) fs::remove_all(made_folder_, ec);
}

void DiskSetWriter::close_file() {
  if (!file_) return;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) throw ToolError("cannot write '" + file_shown_ + "': " + strerror(errno));
}

void DiskSetWriter::begin_file(size_t disk, const std::string& name) {
  close_file();
  const std::string disk_name = "disk" + std::to_string(disk);
  const fs::path folder = fs::path(folder_->path()) / disk_name;
  file_shown_ = (fs::path(dir_) / disk_name / name).string();
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec) throw ToolError("cannot write '" + file_shown_ + "': " + ec.message());
  file_ = std::fopen((folder / name).c_str(), "wbx");
  if (!file_) throw ToolError("cannot write '" + file_shown_ + "': " + strerror(errno));
}

void DiskSetWriter::write(const uint8_t* data, size_t size) {
  if (std::fwrite(data, 1, size, file_) != size)
    throw ToolError("cannot write '" + file_shown_ + "': " + strerror(errno));
}

void DiskSetWriter::end_disk(size_t disk, const Disk& contents) {
  close_file();
  const std::string name = "disk" + std::to_string(disk);
  const fs::path folder = fs::path(folder_->path()) / name;
  std::error_code ec;
  // The program on disk 1 is run from there.
  if (disk == 1)
    fs::permissions(folder / contents.files[0].name,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  if (ec)
    throw ToolError("cannot write '" + (fs::path(dir_) / name / contents.files[0].name).string() +
                    "': " + ec.message());
  begin_file(disk, ".windows-label");
  write(reinterpret_cast<const uint8_t*>(contents.label.data()), contents.label.size());
  close_file();
  if (!images_) return;
  const std::string image = (fs::path(folder_->path()) / (name + ".img")).string();
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(0x5E7D1500 + disk));
  run_tool({"mkfs.fat", "-C", "-n", contents.label, "-i", serial, image, FLOPPY_KIB});
  for (const DiskFile& file : contents.files)
    run_tool({"mcopy", "-i", image, (folder / file.name).string(), "::" + file.name});
}

void DiskSetWriter::complete() {
  close_file();
  const fs::path named = folder_named(dir_);
  const fs::path temporary = folder_->path();
  // Held back, so that the set is in place whole or not at all before a signal is taken.
  const SignalsHeld held;
  std::error_code ec;
  if (!dir_existed_) {
    fs::rename(temporary, named, ec);
    if (ec) throw ToolError("cannot write '" + dir_ + "': " + ec.message());
    folder_->keep();
  } else {
    std::vector<fs::path> items;
    for (const fs::directory_entry& item : fs::directory_iterator(temporary, ec))
      items.push_back(item.path().filename());
    if (ec) throw ToolError("cannot write '" + dir_ + "': " + ec.message());
    for (size_t i = 0; i < items.size(); ++i) {
      fs::rename(temporary / items[i], named / items[i], ec);
      if (!ec) continue;
      const std::string why = ec.message();
      for (size_t back = 0; back < i; ++back) fs::remove_all(named / items[back], ec);
      throw ToolError("cannot write '" + (fs::path(dir_) / items[i]).string() + "': " + why);
    }
  }
  made_folder_.clear();
}

DiskMedium read_disk(const std::string& path, const std::string& scratch) {
  std::error_code ec;
  DiskMedium medium;
  if (fs::is_directory(path, ec)) {
    // A folder is used in place, without a copy, so it must stay there as long as the medium is in
    // use.
    medium.folder = path;
    medium.label = first_line_of((fs::path(path) / ".windows-label").string());
    return medium;
  }
  if (!is_image(path)) throw ToolError("'" + path + "' is neither a disk folder nor an image");
  // Counts across calls, so that several images read into the same scratch folder land in image1,
  // image2 and so on without mixing their files.
  static int images_read = 0;
  const fs::path folder = fs::path(scratch) / ("image" + std::to_string(++images_read));
  fs::create_directories(folder);
  run_tool({"mcopy", "-s", "-n", "-i", path, "::*", folder.string() + "/"});
  const std::string said = run_tool({"mlabel", "-s", "-i", path, "::"});
  const std::string prefix = " Volume label is ";
  const size_t at = said.find(prefix);
  // Without this phrase in mlabel's answer the label stays empty. " Volume label is DISK1" and a
  // line end give "DISK1".
  if (at != std::string::npos) {
    medium.label = said.substr(at + prefix.size());
    medium.label = medium.label.substr(0, medium.label.find_first_of("\r\n"));
  }
  medium.folder = folder.string();
  return medium;
}
