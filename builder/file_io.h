// Reading input files whole or by offset, and putting an output file in place once complete.
#pragma once

#include <cstdint>
#include <string>

#include "builder/byte_io.h"

// Reads the whole file; `what` names its role in the error ("stub", "archive", ...).
Bytes read_whole_file(const std::string& path, const std::string& what);

// A file read a piece at a time, so that a large one is never held whole; it fails with
// read_whole_file's messages.
class InputFile {
 public:
  InputFile(const std::string& path, const std::string& what);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t length() const { return length_; }
  // Up to `size` bytes from `offset`: fewer only where the file ends.
  Bytes read_at(uint64_t offset, size_t size) const;
  // The same into `bytes`, which keeps its storage where it is large enough.
  void read_at(uint64_t offset, size_t size, Bytes& bytes) const;

 private:
  std::string path_, what_;
  int fd_ = -1;
  uint64_t length_ = 0;
};

// A file's bytes by offset, so that one reading serves a file held whole in memory and one read
// from disk a window at a time.
class FileView {
 public:
  explicit FileView(const Bytes& whole);
  // Reads at least `window` bytes at a time, and goes through a long stretch in pieces of it.
  explicit FileView(const InputFile& file, size_t window = 64 * 1024);

  uint64_t length() const { return length_; }
  // How much to ask for at a time when going through a long stretch.
  size_t piece() const { return piece_; }
  // `size` bytes at `pos`, valid until the next call; nullptr where the file ends first.
  const uint8_t* bytes(uint64_t pos, size_t size);
  // A fresh view of the same bytes that reads at least `window` at a time, for another thread
  // or a long stretch.
  FileView with_window(size_t window) const;

 private:
  const Bytes* whole_ = nullptr;
  const InputFile* file_ = nullptr;
  uint64_t length_ = 0;
  size_t piece_ = 1;
  uint64_t base_ = 0;  // where `held_` starts in the file
  Bytes held_;
};

// Whether `name`, in the folder of a file named `target_name`, is a temporary file that
// write_file_in_place makes there for it (or that a run killed before it could clean up left).
bool is_temporary_name_for(const std::string& target_name, const std::string& name);
// Such a name, its last digits from `suffix`.
std::string temporary_name_for(const std::string& target_name, uint32_t suffix);

// Where a program or archive is written a piece at a time: a file, or memory for the tests.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes over bytes already written (or beyond the end, leaving zeros between).
  virtual void write_at(uint64_t offset, const uint8_t* data, size_t size) = 0;
  // Cuts the output to `size` bytes; writing goes on from there.
  virtual void truncate(uint64_t size) = 0;
  uint64_t size() const { return size_; }
  // Appends at the end.
  void write(const uint8_t* data, size_t size) { write_at(size_, data, size); }
  void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }

 protected:
  uint64_t size_ = 0;
};

class MemoryOutput : public OutputSink {
 public:
  void write_at(uint64_t offset, const uint8_t* data, size_t size) override;
  void truncate(uint64_t size) override;
  Bytes bytes;
};

// A file written in pieces under a temporary name beside its target, so that a failure at any
// point leaves no partial output and any earlier file of that name untouched: commit() puts it
// in place; until then SIGINT and SIGTERM remove it, and so does the destructor.
class OutputFile : public OutputSink {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write_at(uint64_t offset, const uint8_t* data, size_t size) override;
  void truncate(uint64_t size) override;
  const std::string& path() const { return path_; }
  // Where the bytes are until commit().
  std::string temporary() const;
  // Replaces the bytes with those of `other`, a file beside it (a signed copy) that is moved here.
  void replace_with(const std::string& other);
  // A fresh name beside the target for such a copy, removed with this file on a signal.
  std::string sibling_name();
  // `executable` adds execute permission wherever read permission is granted.
  void commit(bool executable);

 private:
  [[noreturn]] void fail(const std::string& why);
  std::string path_;
  struct State;
  State* state_ = nullptr;
};

// Writes `data` to a temporary file in the target's folder and renames it over `path`, so that
// a failure at any point leaves no partial output and any earlier file of that name untouched.
// `executable` adds execute permission wherever read permission is granted.
void write_file_in_place(const std::string& path, const Bytes& data, bool executable);
