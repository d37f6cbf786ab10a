// Writes ZIP archives record by record for tests, so that every field can be set or damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ZipEntry {
  std::string name;
  Bytes data;               // the entry's content
  uint16_t method = 8;      // 8 is deflated by zlib; 0 and any other method store the data as it is
  uint16_t time = 0x6A21;   // 13:17:02
  uint16_t date = 0x5A8C;   // 2025-04-12
  std::string password;     // traditional encryption when not empty
  bool descriptor = false;  // flag bit 3, with a 16-byte signed data descriptor after the data
  Bytes extra;
  uint16_t extra_flags = 0;  // further bits of the general purpose flags
  uint32_t unix_mode = 0;    // not 0: made on Unix with this mode (0120777 for a symbolic link)
  // Overrides of what the local header says, for damaged archives.
  std::optional<uint32_t> crc;
  std::optional<uint32_t> compressed_size;
  std::optional<uint32_t> uncompressed_size;
  std::optional<uint16_t> name_length;
  std::optional<Bytes> compressed;  // the data bytes as they stand, instead of compressing
};

struct ZipLayout {
  Bytes bytes;
  std::vector<size_t> local_offsets;
  size_t central_offset = 0;
  size_t end_offset = 0;
};

// Local headers with their data, the central directory, the end record with `comment`. The
// recorded offsets count from `offset_base`, as in a self-extractor.
ZipLayout make_zip(const std::vector<ZipEntry>& entries, const std::string& comment = "",
                   uint32_t offset_base = 0);

// The traditional encryption of `plain` with a 12-byte header whose last byte is `check`.
Bytes encrypt_traditional(const Bytes& plain, const std::string& password, uint8_t check);

// A stored entry of `size` bytes that do not compress, the same for the same size.
ZipEntry stored_random_entry(const std::string& name, size_t size);

uint32_t crc32_of(const Bytes& data);
Bytes deflate_bytes(const Bytes& data, int level = 9);
Bytes text_bytes(const std::string& text);
