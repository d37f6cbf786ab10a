// An entry's local or central header taken apart into its name, extra field and comment, and
// put together again; the blocks of an extra field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "builder/byte_io.h"

struct HeaderParts {
  Bytes fixed;  // the fixed fields, from the signature to the last length
  std::string name;
  Bytes extra;
  Bytes comment;  // central headers only
};

// A whole header as zip_intake keeps it.
HeaderParts local_header_parts(const Bytes& header);
HeaderParts central_header_parts(const Bytes& header);

// The header again, its name, extra and comment lengths set from the parts; a ToolError naming
// `shown` when a part is longer than its 16-bit length field.
Bytes local_header_of(const HeaderParts& parts, const std::string& shown);
Bytes central_header_of(const HeaderParts& parts, const std::string& shown);

// ---- Extra field blocks: id, length, data ----

struct ExtraBlock {
  const uint8_t* data;
  size_t size;
};

// The first block with this id among the whole blocks the field starts with.
std::optional<ExtraBlock> find_extra_block(const uint8_t* extra, size_t length, uint16_t id);
inline std::optional<ExtraBlock> find_extra_block(const Bytes& extra, uint16_t id) {
  return find_extra_block(extra.data(), extra.size(), id);
}

// The field without its blocks of these ids. A field that does not divide into whole blocks
// comes back as it is: a reader cannot tell where its blocks are either.
Bytes without_extra_blocks(const uint8_t* extra, size_t length,
                           std::initializer_list<uint16_t> ids);
inline Bytes without_extra_blocks(const Bytes& extra, std::initializer_list<uint16_t> ids) {
  return without_extra_blocks(extra.data(), extra.size(), ids);
}

// One block, its length set from the data's.
Bytes extra_field_block(uint16_t id, const Bytes& data);
