// A self-extractor as the stub sees it, read by the tests' own code from its local headers.
#pragma once

#include <string>
#include <vector>

#include "builder/byte_io.h"

struct WalkedEntry {
  std::string name;
  size_t offset = 0;  // of the local header
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  Bytes data;
};

struct StubView {
  uint32_t stub_crc = 0, archive_start = 0, header_offset = 0, end_record = 0,
           total_uncompressed = 0, options = 0, entry_point = 0;
  uint16_t completion_mark = 0;
  size_t block_at = 0;
  std::vector<WalkedEntry> entries;
  Bytes comment;
};

// Walks the file and records a test failure for everything the stub would trip over or that
// disagrees with the central directory: a record not where the previous one ended, a flag-3
// entry that is not encrypted or not followed by the 16-byte signed descriptor with its
// values, a local header whose CRC or sizes differ from the central directory, a central
// offset that does not point at its local header, an end record elsewhere than recorded.
StubView view_like_stub(const Bytes& file);
