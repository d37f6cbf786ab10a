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

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Buffered bytes may reach the disk just at fclose, so a full disk can show up here after fwrite
  // succeeded.
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) throw ToolError("cannot write '" + path.string() + "': " + strerror(errno));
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

void write_disk_set(const std::string& dir, const SpannedSet& set, bool images) {
  for (size_t n = 0; n < set.disks.size(); ++n) {
    const Disk& disk = set.disks[n];
    const std::string name = "disk" + std::to_string(n + 1);
    const fs::path folder = fs::path(dir) / name;
    fs::create_directories(folder);
    // Disk 1 must hold at least one file, with the program first: files[0] is made executable
    // below.
    for (const DiskFile& file : disk.files) write_bytes(folder / file.name, file.bytes);
    // The program on disk 1 is run from there.
    if (n == 0)
      fs::permissions(folder / disk.files[0].name,
                      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
    // The label file is not in disk.files, so it is not copied into the image, which gets its
    // label from mkfs.fat's -n instead.
    write_bytes(folder / ".windows-label", Bytes(disk.label.begin(), disk.label.end()));
    if (!images) continue;
    const std::string image = (fs::path(dir) / (name + ".img")).string();
    char serial[16];
    // Each disk gets its own volume serial number, the same on every run: disk 1 has 5E7D1501,
    // disk 2 has 5E7D1502.
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(0x5E7D1500 + n + 1));
    run_tool({"mkfs.fat", "-C", "-n", disk.label, "-i", serial, image, FLOPPY_KIB});
    // Copies from the folder written above into the image's root, which mtools calls "::".
    for (const DiskFile& file : disk.files)
      run_tool({"mcopy", "-i", image, (folder / file.name).string(), "::" + file.name});
  }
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
