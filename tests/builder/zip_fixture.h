// Hand-made ZIP archives, record by record, for the cases real tools do not write.
#pragma once

#include <string>
#include <vector>

#include "builder/byte_io.h"

enum class Descriptor { none, signed16, unsigned12 };

struct FixtureEntry {
  std::string name;
  std::string central_name;  // the name its central directory header gives; empty: `name`
  Bytes data;                // exactly as stored after the local header
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t made_by = 20;  // version 2.0 on MS-DOS; 3 << 8 | 30 for Unix
  uint32_t crc = 0;
  uint32_t uncompressed_size = 0;
  bool sizes_in_local_header =
      true;  // false: CRC and sizes zero, as a streaming writer leaves them
  Descriptor descriptor = Descriptor::none;
  Bytes local_extra;
  Bytes central_extra;
  std::string comment;
  // Made on Unix: the mode in the high 16 bits.
  uint32_t external_attributes = 0;
  Bytes after;  // bytes written after the record, which belong to none
};

struct FixtureArchive {
  Bytes prefix;                      // bytes in front of the first local header
  bool offsets_count_prefix = true;  // false: offsets count from the first local header
  std::vector<FixtureEntry> entries;
  std::string comment;
  // Indices into entries, each a central directory header; empty: every entry in file order.
  // An entry left out has a local header that the central directory does not list.
  std::vector<size_t> central_order;
};

// A stored entry holding `text`, with its CRC and sizes filled in.
FixtureEntry stored_entry(const std::string& name, const std::string& text);

// A deflated entry (raw DEFLATE by zlib) holding `text`.
FixtureEntry deflated_entry(const std::string& name, const std::string& text);

// A symbolic link as Unix tools store one: made on Unix, a link's mode, its target as the data.
FixtureEntry symbolic_link_entry(const std::string& name, const std::string& target);

// A streamed entry: flag bit 3, zeros in the local header, and a descriptor of the given form.
FixtureEntry streamed(FixtureEntry entry, Descriptor form);

Bytes make_zip(const FixtureArchive& archive);

// Where a writer put each record, so that a test can damage one field on purpose.
struct FixtureLayout {
  std::vector<size_t> local_headers;
  std::vector<size_t> central_headers;  // in central directory order
  size_t end_record = 0;
};
Bytes make_zip(const FixtureArchive& archive, FixtureLayout& layout);

// An extra field block.
Bytes extra_block(uint16_t id, const Bytes& data);
