// Filling and reading the configuration block that tells the stub where its archive lies.
#include "builder/config_block.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builder/file_io.h"
#include "builder/tool_error.h"
#include "startup/stub_config.h"

// Turns the raw bytes of a stub's configuration block into a ConfigBlock and back, finds the block
// by its marker and computes the CRC kept in it. The offset that locate_config_block returns is
// what the read, write and CRC functions take. Since the CRC counts its own field as zero, it
// comes out the same before and after that field is filled, but other bytes in its range, the
// block's options and offsets included, must be final first. Input that does not fit ends in a
// ToolError.
ConfigBlock finished_config_block() {
  ConfigBlock block;
  block.completion_mark = COMPLETION_MARK_FINISHED;
  block.reserved_44 = RESERVED_44_VALUE;
  return block;
}

std::optional<size_t> find_config_marker(const Bytes& file, size_t from, size_t end) {
  end = std::min(end, file.size());
  // Testing from against end first keeps the unsigned subtraction from wrapping. A stretch shorter
  // than the marker cannot hold one.
  if (from >= end || end - from < STUB_CONFIG_MARKER_SIZE) return std::nullopt;
  const uint8_t* first = file.data() + from;
  const uint8_t* last = file.data() + end;
  const char marker[] = STUB_CONFIG_MARKER;
  // A hit must lie wholly before `end`; a marker that starts inside the stretch but runs past it
  // is not found.
  const uint8_t* hit = std::search(first, last, marker, marker + STUB_CONFIG_MARKER_SIZE);
  if (hit == last) return std::nullopt;
  return static_cast<size_t>(hit - file.data());
}

size_t locate_config_block(const Bytes& stub) {
  const std::optional<size_t> at = find_config_marker(stub, 0, stub.size());
  if (!at) throw ToolError("the stub has no configuration block (its marker is missing)");
  // Searching from one byte further on also finds a second marker that overlaps the first. With
  // two, nothing would tell which block is the real one.
  if (find_config_marker(stub, *at + 1, stub.size()))
    throw ToolError("the stub's configuration block marker occurs more than once");
  // The search proved just the marker to be present; the fields behind it could still be missing.
  if (!fits(*at, CONFIG_SIZE, stub.size()))
    throw ToolError("the stub's configuration block is cut short by the end of the file");
  return *at;
}

ConfigBlock read_config_block(const Bytes& file, size_t at) {
  if (!fits(at, CONFIG_SIZE, file.size()))
    throw ToolError("the configuration block is cut short by the end of the file");
  const uint8_t* p = &file[at];
  // Fields are read one by one at their offsets because the struct's memory layout is not the
  // file's: compilers usually pad between the 16-bit reserved_52 and the 32-bit entry_point_rva.
  ConfigBlock b;
  b.stub_crc = get32(p + CONFIG_STUB_CRC);
  b.archive_start = get32(p + CONFIG_ARCHIVE_START);
  b.header_offset = get32(p + CONFIG_HEADER_OFFSET);
  b.end_record_offset = get32(p + CONFIG_END_RECORD);
  b.total_uncompressed = get32(p + CONFIG_TOTAL_UNCOMPRESSED);
  b.options = get32(p + CONFIG_OPTIONS);
  b.reserved_32 = get32(p + CONFIG_RESERVED_32);
  b.reserved_36 = get32(p + CONFIG_RESERVED_36);
  b.reserved_40 = get16(p + CONFIG_RESERVED_40);
  b.completion_mark = get16(p + CONFIG_COMPLETION_MARK);
  b.reserved_44 = get32(p + CONFIG_RESERVED_44);
  b.reserved_48 = get32(p + CONFIG_RESERVED_48);
  b.reserved_52 = get16(p + CONFIG_RESERVED_52);
  b.entry_point_rva = get32(p + CONFIG_ENTRY_POINT_RVA);
  b.reserved_58 = get16(p + CONFIG_RESERVED_58);
  return b;
}

void write_config_block(Bytes& file, size_t at, const ConfigBlock& b) {
  if (!fits(at, CONFIG_SIZE, file.size()))
    throw ToolError("the configuration block is cut short by the end of the file");
  uint8_t* p = &file[at];
  put32(p + CONFIG_STUB_CRC, b.stub_crc);
  put32(p + CONFIG_ARCHIVE_START, b.archive_start);
  put32(p + CONFIG_HEADER_OFFSET, b.header_offset);
  put32(p + CONFIG_END_RECORD, b.end_record_offset);
  put32(p + CONFIG_TOTAL_UNCOMPRESSED, b.total_uncompressed);
  put32(p + CONFIG_OPTIONS, b.options);
  // The reserved fields are written too, so a block that is read, changed and written back keeps
  // their values.
  put32(p + CONFIG_RESERVED_32, b.reserved_32);
  put32(p + CONFIG_RESERVED_36, b.reserved_36);
  put16(p + CONFIG_RESERVED_40, b.reserved_40);
  put16(p + CONFIG_COMPLETION_MARK, b.completion_mark);
  put32(p + CONFIG_RESERVED_44, b.reserved_44);
  put32(p + CONFIG_RESERVED_48, b.reserved_48);
  put16(p + CONFIG_RESERVED_52, b.reserved_52);
  put32(p + CONFIG_ENTRY_POINT_RVA, b.entry_point_rva);
  put16(p + CONFIG_RESERVED_58, b.reserved_58);
}

uint32_t compute_stub_crc(const Bytes& file, size_t start, size_t end, size_t block_at) {
  // Wrapping the buffer in a view leaves one implementation of the CRC rule for both overloads.
  FileView view(file);
  return compute_stub_crc(view, start, end, block_at);
}

uint32_t compute_stub_crc(FileView& file, uint64_t start, uint64_t end, uint64_t block_at) {
  const uint64_t field = block_at + CONFIG_STUB_CRC;
  uLong crc = crc32(0L, Z_NULL, 0);
  // Carries the running CRC across pieces of at most file.piece() bytes, which gives the same
  // result as one pass. An empty range leaves it unchanged, and a null piece ends the run with an
  // error.
  const auto feed = [&](uint64_t from, uint64_t to) {
    while (from < to) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, file.piece()));
      const uint8_t* bytes = file.bytes(from, n);
      if (!bytes) throw ToolError("the file ends before the stretch its CRC covers");
      crc = crc32_z(crc, bytes, n);
      from += n;
    }
  };
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  // The zeros stand in when all four CRC bytes lie inside the range. With the field at 100 and the
  // range [0, 1000), it feeds bytes 0 to 99, four zeros, then 104 to 999: still 1000 bytes.
  if (field >= start && field + 4 <= end) {
    feed(start, field);
    crc = crc32(crc, zeros, 4);
    feed(field + 4, end);
  } else {
    feed(start, end);
  }
  return static_cast<uint32_t>(crc);
}

size_t stub_crc_start(const Bytes& file, uint32_t options) {
  if (!(options & OPT_CRC_FROM_SECTIONS)) return 0;
  // The offset of the PE header is the 4-byte value at 60, so 64 bytes are the least that can be
  // read.
  if (file.size() < 64) throw ToolError("the file is too short for a DOS header");
  // Widening to size_t before adding keeps the sum from wrapping at 32 bits on a 64-bit build.
  return size_t{get32(&file[60])} + PE_HEADERS_BEFORE_SECTIONS;
}

std::string option_names(uint32_t options) {
  static const struct {
    uint32_t bit;
    const char* name;
  } names[] = {{OPT_OVERWRITE, "overwrite"},
               {OPT_CAPTION, "caption"},
               {OPT_ENCRYPTED, "encrypted"},
               {OPT_AUTO, "auto"},
               {OPT_CRC_FROM_SECTIONS, "crc-from-sections"},
               {OPT_SPANNED, "spanned"},
               {OPT_EXE_VOLUMES, "exe-volumes"},
               {OPT_CAPTION_TITLE, "caption-title"},
               {OPT_PROMPT_CHOICE, "prompt-choice"},
               {OPT_PROMPT_OK_CANCEL, "prompt-ok-cancel"}};
  std::string text;
  uint32_t known = 0;
  for (const auto& n : names) {
    // Collected whether or not the bit is set, so that after the loop `known` masks out each named
    // bit.
    known |= n.bit;
    if (options & n.bit) text += (text.empty() ? "" : " ") + std::string(n.name);
  }
  // Leftover bits share one hex number at the end. With no bits set at all the text stays empty.
  if (options & ~known) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", options & ~known);
    text += (text.empty() ? "" : " ") + std::string(hex);
  }
  return text;
}
