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
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rng()));
    temporary = folder / (temporary_prefix(target.filename().string()) + suffix);
    std::FILE* f = std::fopen(temporary.c_str(), "wbx");
    if (f || errno != EEXIST) return f;
  }
  return nullptr;
}

// While a temporary file exists, SIGINT and SIGTERM remove it before the process ends as the
// signal would end it. Its name is kept in static storage for the handler.
char temporary_name[4096];
char sibling_temporary_name[4096];  // a signed copy being made beside it
struct sigaction previous_int, previous_term;

void remove_temporary_and_end(int signal_number) {
  unlink(temporary_name);
  if (sibling_temporary_name[0]) unlink(sibling_temporary_name);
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
    sibling_temporary_name[0] = 0;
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

struct OutputFile::State {
  fs::path target;
  fs::path temporary;
  std::string sibling;
  TemporaryGuard guard;
  int fd = -1;
  bool committed = false;
  State(const fs::path& t) : target(t), guard(t, temporary) {}
};

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const fs::path target(path);
  if (target.filename().empty())
    throw ToolError("output '" + path + "' names a folder, not a file");
  state_ = new State(target);
  if (!state_->guard.file) {
    const std::string why = reason();
    delete state_;
    state_ = nullptr;
    throw ToolError("cannot write '" + path + "': " + why);
  }
  state_->fd = fileno(state_->guard.file);
}

OutputFile::~OutputFile() {
  if (!state_) return;
  if (state_->guard.file) std::fclose(state_->guard.file);
  std::error_code ec;
  if (!state_->committed) fs::remove(state_->temporary, ec);
  if (!state_->sibling.empty()) fs::remove(state_->sibling, ec);
  delete state_;
}

void OutputFile::fail(const std::string& why) {
  throw ToolError("cannot write '" + path_ + "': " + why);
}

void OutputFile::write_at(uint64_t offset, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put =
        pwrite(state_->fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(reason());
    done += static_cast<size_t>(put);
  }
  size_ = std::max(size_, offset + size);
}

void MemoryOutput::write_at(uint64_t offset, const uint8_t* data, size_t size) {
  if (bytes.size() < offset + size) bytes.resize(static_cast<size_t>(offset + size), 0);
  std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  size_ = bytes.size();
}

void MemoryOutput::truncate(uint64_t size) {
  bytes.resize(static_cast<size_t>(size));
  size_ = size;
}

void OutputFile::truncate(uint64_t size) {
  if (ftruncate(state_->fd, static_cast<off_t>(size)) != 0) fail(reason());
  size_ = size;
}

std::string OutputFile::temporary() const {
  return state_->temporary.string();
}

std::string OutputFile::sibling_name() {
  fs::path sibling;
  std::FILE* f = open_temporary_beside(state_->target, sibling);
  if (!f) fail(reason());
  std::fclose(f);
  // Only the name is kept: the signing program refuses to write over a file.
  std::error_code ec;
  fs::remove(sibling, ec);
  state_->sibling = sibling.string();
  std::snprintf(sibling_temporary_name, sizeof sibling_temporary_name, "%s",
                state_->sibling.c_str());
  return state_->sibling;
}

void OutputFile::replace_with(const std::string& other) {
  const int fd = open(other.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const std::string why = reason();
    if (fd >= 0) close(fd);
    fail(why);
  }
  // The guard keeps the first name; the bytes move under it.
  std::error_code ec;
  fs::rename(other, state_->temporary, ec);
  if (ec) {
    close(fd);
    fail(ec.message());
  }
  if (state_->guard.file) std::fclose(state_->guard.file);
  state_->guard.file = fdopen(fd, "r+b");
  state_->fd = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  if (other == state_->sibling) {
    state_->sibling.clear();
    sibling_temporary_name[0] = 0;
  }
}

void OutputFile::commit(bool executable) {
  std::error_code ec;
  if (executable) {
    const fs::perms granted = fs::status(state_->temporary, ec).permissions();
    fs::perms exec = fs::perms::none;
    if ((granted & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((granted & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((granted & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    if (!ec) fs::permissions(state_->temporary, exec, fs::perm_options::add, ec);
    if (ec) fail(ec.message());
  }
  fs::rename(state_->temporary, state_->target, ec);
  if (ec) fail(ec.message());
  state_->committed = true;
}

void write_file_in_place(const std::string& path, const Bytes& data, bool executable) {
  OutputFile out(path);
  out.write(data);
  out.commit(executable);
}
