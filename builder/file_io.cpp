// Whole-file and windowed reads, and all-or-nothing writes for the builder tool.
#include "builder/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "builder/tool_error.h"

namespace fs = std::filesystem;

namespace {

std::string reason() {
  return std::strerror(errno);
}

const char* const temporary_marker = ".sfxtool-";
const size_t temporary_digits = 8;

std::string temporary_prefix(const std::string& target_name) {
  return "." + target_name + temporary_marker;
}

// Opens a fresh file next to `target` that no one else can be writing; "x" refuses to reuse
// an existing name, so a leftover from an interrupted run is never truncated by accident.
std::FILE* open_temporary_beside(const fs::path& target, fs::path& temporary) {
  std::random_device seed;
  std::mt19937 rng(seed());
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder / temporary_name_for(target.filename().string(), rng());
    std::FILE* f = std::fopen(temporary.c_str(), "wbx");
    if (f || errno != EEXIST) return f;
  }
  return nullptr;
}

// While a temporary file exists, SIGINT and SIGTERM remove it before the process ends as the
// signal would end it. Its name is kept in static storage for the handler.
char temporary_name[4096];
struct sigaction previous_int, previous_term;

void remove_temporary_and_end(int signal_number) {
  unlink(temporary_name);
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  raise(signal_number);
}

// Makes the temporary file beside `target` with the handlers already in place: the two signals
// are held back from before the file exists until the handlers know its name. A signal that came
// in between used to end the process the default way and leave the file behind.
class TemporaryGuard {
 public:
  TemporaryGuard(const fs::path& target, fs::path& temporary) {
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &before);
    file = open_temporary_beside(target, temporary);
    const int failure = errno;
    std::snprintf(temporary_name, sizeof temporary_name, "%s", file ? temporary.c_str() : "");
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = failure;
  }
  std::FILE* file = nullptr;
  ~TemporaryGuard() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
};

}  // namespace

Bytes read_whole_file(const std::string& path, const std::string& what) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw ToolError("cannot read " + what + " '" + path + "': is a folder");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw ToolError("cannot read " + what + " '" + path + "': " + reason());
  Bytes data;
  uint8_t block[1 << 16];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0)
    data.insert(data.end(), block, block + got);
  const bool failed = std::ferror(f);
  const std::string why = failed ? reason() : "";
  std::fclose(f);
  if (failed) throw ToolError("cannot read " + what + " '" + path + "': " + why);
  return data;
}

InputFile::InputFile(const std::string& path, const std::string& what) : path_(path), what_(what) {
  std::error_code ec;
  if (fs::is_directory(path, ec))
    throw ToolError("cannot read " + what + " '" + path + "': is a folder");
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    const std::string why = reason();
    if (fd_ >= 0) close(fd_);
    throw ToolError("cannot read " + what + " '" + path + "': " + why);
  }
  length_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  close(fd_);
}

Bytes InputFile::read_at(uint64_t offset, size_t size) const {
  Bytes bytes;
  read_at(offset, size, bytes);
  return bytes;
}

void InputFile::read_at(uint64_t offset, size_t size, Bytes& bytes) const {
  bytes.resize(offset < length_ ? static_cast<size_t>(std::min<uint64_t>(size, length_ - offset))
                                : 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError("cannot read " + what_ + " '" + path_ + "': " + reason());
    if (got == 0) break;  // the file was cut short while it was read
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
}

FileView::FileView(const Bytes& whole)
    : whole_(&whole), length_(whole.size()), piece_(std::max<size_t>(whole.size(), 1)) {}

FileView::FileView(const InputFile& file, size_t window)
    : file_(&file), length_(file.length()), piece_(std::max<size_t>(window, 1)) {}

const uint8_t* FileView::bytes(uint64_t pos, size_t size) {
  static const uint8_t nothing = 0;  // an empty vector's data() may be null
  if (!fits(pos, size, length_)) return nullptr;
  if (size == 0) return &nothing;
  if (whole_) return whole_->data() + pos;
  if (pos < base_ || !fits(pos - base_, size, held_.size())) {
    base_ = pos;
    file_->read_at(pos, std::max(size, piece_), held_);
  }
  // Short only when the file was cut while it was read.
  return fits(pos - base_, size, held_.size()) ? held_.data() + (pos - base_) : nullptr;
}

bool is_temporary_name_for(const std::string& target_name, const std::string& name) {
  const std::string prefix = temporary_prefix(target_name);
  return name.size() == prefix.size() + temporary_digits &&
         name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

std::string temporary_name_for(const std::string& target_name, uint32_t suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(suffix));
  return temporary_prefix(target_name) + digits;
}

void write_file_in_place(const std::string& path, const Bytes& data, bool executable) {
  const fs::path target(path);
  if (target.filename().empty())
    throw ToolError("output '" + path + "' names a folder, not a file");
  fs::path temporary;
  const TemporaryGuard guard(target, temporary);
  std::FILE* f = guard.file;
  if (!f) throw ToolError("cannot write '" + path + "': " + reason());

  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  std::string why = ok ? "" : reason();
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = reason();
  }
  std::error_code ec;
  if (ok && executable) {
    const fs::perms granted = fs::status(temporary, ec).permissions();
    fs::perms exec = fs::perms::none;
    if ((granted & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((granted & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((granted & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    if (!ec) fs::permissions(temporary, exec, fs::perm_options::add, ec);
    if (ec) {
      ok = false;
      why = ec.message();
    }
  }
  if (ok) {
    fs::rename(temporary, target, ec);
    if (ec) {
      ok = false;
      why = ec.message();
    }
  }
  if (!ok) {
    fs::remove(temporary, ec);
    throw ToolError("cannot write '" + path + "': " + why);
  }
}
