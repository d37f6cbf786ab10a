// Reading input files whole and putting an output file in place only once it is complete.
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

 private:
  std::string path_, what_;
  int fd_ = -1;
  uint64_t length_ = 0;
};

// Writes `data` to a temporary file in the target's folder and renames it over `path`, so that
// a failure at any point leaves no partial output and any earlier file of that name untouched.
// `executable` adds execute permission wherever read permission is granted.
void write_file_in_place(const std::string& path, const Bytes& data, bool executable);
