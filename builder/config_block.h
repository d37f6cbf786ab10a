// The stub's configuration block as the builder writes and reads it, and the stub CRC over it.
#pragma once

#include <optional>
#include <string>

#include "builder/byte_io.h"

class FileView;

struct ConfigBlock {
  uint32_t stub_crc = 0;
  uint32_t archive_start = 0;
  uint32_t header_offset = 0;
  uint32_t end_record_offset = 0;
  uint32_t total_uncompressed = 0;
  uint32_t options = 0;
  uint32_t reserved_32 = 0;
  uint32_t reserved_36 = 0;
  uint16_t reserved_40 = 0;
  uint16_t completion_mark = 0;
  uint32_t reserved_44 = 0;
  uint32_t reserved_48 = 0;
  uint16_t reserved_52 = 0;
  uint32_t entry_point_rva = 0;
  uint16_t reserved_58 = 0;
};

// A finished self-extractor's block with everything but the CRC: the reserved fields carry
// the values the stub's own image starts with.
ConfigBlock finished_config_block();

// The offset of the first marker at or after `from` and before `end`, if any.
std::optional<size_t> find_config_marker(const Bytes& file, size_t from, size_t end);

// The offset of the block in a stub, which must hold exactly one marker.
size_t locate_config_block(const Bytes& stub);

ConfigBlock read_config_block(const Bytes& file, size_t at);
// Writes every field but the marker.
void write_config_block(Bytes& file, size_t at, const ConfigBlock& block);

// The CRC-32 of [start, end) with the 4 CRC bytes of the block at `block_at` counted as zero.
uint32_t compute_stub_crc(const Bytes& file, size_t start, size_t end, size_t block_at);
// The same through a view, a piece at a time; [start, end) must lie inside the file.
uint32_t compute_stub_crc(FileView& file, uint64_t start, uint64_t end, uint64_t block_at);

// Where the stretch covered by the CRC starts for these options: byte 0, or the section table.
// Throws when the file is too short to hold the DOS header.
size_t stub_crc_start(const Bytes& file, uint32_t options);

// The names of the set option bits, in bit order, separated by blanks; unknown bits in hex.
std::string option_names(uint32_t options);
