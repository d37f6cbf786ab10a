// The stub that sfxtool carries in its own file, and how a stub is told apart from it.
#pragma once

#include <string>

#include "builder/byte_io.h"

// The stub this build made, copied into the program by a build step; empty in a build that
// makes no stub.
const Bytes& builtin_stub();

// The stub a build starts from: the file at `path`, or the built-in one when `path` is empty.
Bytes stub_to_start_from(const std::string& path);

struct StubIdentity {
  uint64_t size = 0;
  uint32_t crc = 0;      // CRC-32 of all its bytes
  bool builtin = false;  // byte for byte the built-in stub
};

StubIdentity identify_stub(const Bytes& stub);

// "28160 bytes, CRC-32 0x1234abcd", the way --version and info show a stub.
std::string stub_size_and_crc(const StubIdentity& stub);
