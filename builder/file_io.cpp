// Whole-file and windowed reads, and all-or-nothing writes for the builder tool.
#include "builder/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "builder/temporary_path.h"
#include "builder/tool_error.h"

namespace fs = std::filesystem;

namespace {

// Reads errno, so it has to run before any other call that can change it; code that must close or
// free something first takes the text beforehand.
std::string reason() {
  return std::strerror(errno);
}

// With the digits below this makes a hidden name beside the target: for target "a.exe" and suffix
// 0x1f, ".a.exe.sfxtool-0000001f". is_temporary_name_for and temporary_name_for both depend on
// this form, so they must change together.
const char* const temporary_marker = ".sfxtool-";
const size_t temporary_digits = 8;

std::string temporary_prefix(const std::string& target_name) {
  return "." + target_name + temporary_marker;
}

}  // namespace

Bytes read_whole_file(const std::string& path, const std::string& what) {
  std::error_code ec;
  // A folder can be opened for reading on some systems and fails only at the first read, so it is
  // turned away here with a plain reason. If the check itself fails it counts as "not a folder",
  // and the open below reports the cause.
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
  // Taken before fclose, which may overwrite errno.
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
    // The destructor does not run for a constructor that throws, so a descriptor that opened but
    // could not be examined is closed here, after its reason was saved.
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
  // Cuts the request to what the file held when it was opened: with a length of 100, 20 bytes from
  // offset 90 become 10, and offset 100 or beyond gives none. Testing the offset first keeps the
  // subtraction from wrapping.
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
  // Drops the part that was never filled when the file turned out shorter than its recorded
  // length.
  bytes.resize(done);
}

// The piece is at least 1 even for an empty file, so a loop that advances by piece() always moves.
// The view only points at the bytes, which must outlive it.
FileView::FileView(const Bytes& whole)
    : whole_(&whole), length_(whole.size()), piece_(std::max<size_t>(whole.size(), 1)) {}

FileView::FileView(const InputFile& file, size_t window)
    : file_(&file), length_(file.length()), piece_(std::max<size_t>(window, 1)) {}

// A view of memory has no window to change, so the argument counts only for a file. The new view
// shares the source but starts with an empty buffer of its own.
FileView FileView::with_window(size_t window) const {
  return file_ ? FileView(*file_, window) : FileView(*whole_);
}

const uint8_t* FileView::bytes(uint64_t pos, size_t size) {
  static const uint8_t nothing = 0;  // an empty vector's data() may be null
  if (!fits(pos, size, length_)) return nullptr;
  if (size == 0) return &nothing;
  if (whole_) return whole_->data() + pos;
  // Reads only when the request is not wholly inside the held stretch. With a window of 65536, 4
  // bytes at 100 load the stretch from 100 on, and a request at 200 is then served from memory.
  // Comparing with base_ first keeps pos - base_ from wrapping.
  if (pos < base_ || !fits(pos - base_, size, held_.size())) {
    base_ = pos;
    file_->read_at(pos, std::max(size, piece_), held_);
  }
  // Short only when the file was cut while it was read.
  return fits(pos - base_, size, held_.size()) ? held_.data() + (pos - base_) : nullptr;
}

// Accepts exactly eight lowercase hex digits after the prefix, the form that "%08x" gives for a
// 32-bit suffix. The length is compared first, so a longer name that merely starts alike does not
// match.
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
  TemporaryPath temporary;
  std::optional<TemporaryPath> sibling;  // a signed copy being made beside it
  int fd = -1;
  State(const fs::path& t, TemporaryPath made) : target(t), temporary(std::move(made)) {}
};

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const fs::path target(path);
  if (target.filename().empty())
    throw ToolError("output '" + path + "' names a folder, not a file");
  // The temporary is made beside the target so that commit() can rename it within one folder.
  state_ = new State(target, temporary_beside(path, TemporaryPath::file));
  state_->fd = open(state_->temporary.path().c_str(), O_WRONLY | O_CLOEXEC);
  if (state_->fd < 0) {
    const std::string why = reason();
    // No destructor follows a throw from here, so the state is freed by hand, which also lets go
    // of the temporary. The reason was saved before that could disturb errno.
    delete state_;
    state_ = nullptr;
    throw ToolError("cannot write '" + path + "': " + why);
  }
}

OutputFile::~OutputFile() {
  if (!state_) return;
  close(state_->fd);
  // Lets go of the temporary too: one never committed is removed, while commit() has already
  // called keep() on a finished one.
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
  // Writing over earlier bytes leaves the size alone: at size 100, 10 bytes at 20 keep it at 100,
  // and 10 bytes at 95 make it 105.
  size_ = std::max(size_, offset + size);
}

void MemoryOutput::write_at(uint64_t offset, const uint8_t* data, size_t size) {
  // Fills the gap with zeros: with 4 bytes held, writing 2 at offset 6 gives 8 bytes, of which
  // those at 4 and 5 are zero.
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
  return state_->temporary.path();
}

std::string OutputFile::sibling_name() {
  state_->sibling.emplace(temporary_beside(path_, TemporaryPath::file));
  // Only the name is kept: the signing program refuses to write over a file.
  std::error_code ec;
  fs::remove(state_->sibling->path(), ec);
  return state_->sibling->path();
}

// The new file is opened and measured before anything is moved, so a failure up to the rename
// leaves the present bytes and descriptor in use.
void OutputFile::replace_with(const std::string& other) {
  const int fd = open(other.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const std::string why = reason();
    if (fd >= 0) close(fd);
    fail(why);
  }
  // The temporary keeps its name; the bytes move under it.
  std::error_code ec;
  fs::rename(other, state_->temporary.path(), ec);
  if (ec) {
    close(fd);
    fail(ec.message());
  }
  // The old descriptor still refers to the file that the rename displaced; writes through it would
  // not reach the output.
  close(state_->fd);
  state_->fd = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  // The sibling's name is empty after the move, so it is released instead of being removed later.
  if (state_->sibling && other == state_->sibling->path()) {
    state_->sibling->keep();
    state_->sibling.reset();
  }
}

void OutputFile::commit(bool executable) {
  const std::string& temporary = state_->temporary.path();
  std::error_code ec;
  if (executable) {
    // Execute follows read for each class of user: a mode of 0640 becomes 0750. It is set before
    // the rename, so the target never appears under its name without it.
    const fs::perms granted = fs::status(temporary, ec).permissions();
    fs::perms exec = fs::perms::none;
    if ((granted & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((granted & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((granted & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    if (!ec) fs::permissions(temporary, exec, fs::perm_options::add, ec);
    if (ec) fail(ec.message());
  }
  // Renamed and let go of as one step, so that a signal between finds nothing to remove.
  const SignalsHeld held;
  fs::rename(temporary, state_->target, ec);
  if (ec) fail(ec.message());
  state_->temporary.keep();
}

void write_file_in_place(const std::string& path, const Bytes& data, bool executable) {
  OutputFile out(path);
  out.write(data);
  out.commit(executable);
}
