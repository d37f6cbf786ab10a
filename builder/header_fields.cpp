// Taking entry headers apart and putting them together again, and walking extra fields.
#include "builder/header_fields.h"

#include <algorithm>

#include "builder/tool_error.h"
#include "builder/zip_format.h"

namespace {

std::string text_at(const Bytes& header, size_t at, size_t length) {
  return std::string(reinterpret_cast<const char*>(header.data()) + at, length);
}

Bytes bytes_at(const Bytes& header, size_t at, size_t length) {
  const auto from = header.begin() + static_cast<std::ptrdiff_t>(at);
  return Bytes(from, from + static_cast<std::ptrdiff_t>(length));
}

uint16_t length_of(size_t size, const char* part, const std::string& shown) {
  if (size > 0xFFFF)
    throw ToolError("the " + std::string(part) + " of entry " + shown + " would be " +
                    std::to_string(size) + " bytes long, more than its header can tell");
  return static_cast<uint16_t>(size);
}

void append_text(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

HeaderParts local_header_parts(const Bytes& header) {
  HeaderParts parts;
  const size_t name = get16(&header[LH_NAME_LENGTH]);
  const size_t extra = get16(&header[LH_EXTRA_LENGTH]);
  parts.fixed = bytes_at(header, 0, LOCAL_SIZE);
  parts.name = text_at(header, LOCAL_SIZE, name);
  parts.extra = bytes_at(header, LOCAL_SIZE + name, extra);
  return parts;
}

HeaderParts central_header_parts(const Bytes& header) {
  HeaderParts parts;
  const size_t name = get16(&header[CH_NAME_LENGTH]);
  const size_t extra = get16(&header[CH_EXTRA_LENGTH]);
  const size_t comment = get16(&header[CH_COMMENT_LENGTH]);
  parts.fixed = bytes_at(header, 0, CENTRAL_SIZE);
  parts.name = text_at(header, CENTRAL_SIZE, name);
  parts.extra = bytes_at(header, CENTRAL_SIZE + name, extra);
  parts.comment = bytes_at(header, CENTRAL_SIZE + name + extra, comment);
  return parts;
}

Bytes local_header_of(const HeaderParts& parts, const std::string& shown) {
  Bytes out = parts.fixed;
  put16(&out[LH_NAME_LENGTH], length_of(parts.name.size(), "name", shown));
  put16(&out[LH_EXTRA_LENGTH], length_of(parts.extra.size(), "local extra field", shown));
  append_text(out, parts.name);
  out.insert(out.end(), parts.extra.begin(), parts.extra.end());
  return out;
}

Bytes central_header_of(const HeaderParts& parts, const std::string& shown) {
  Bytes out = parts.fixed;
  put16(&out[CH_NAME_LENGTH], length_of(parts.name.size(), "name", shown));
  put16(&out[CH_EXTRA_LENGTH], length_of(parts.extra.size(), "central extra field", shown));
  put16(&out[CH_COMMENT_LENGTH], length_of(parts.comment.size(), "comment", shown));
  append_text(out, parts.name);
  out.insert(out.end(), parts.extra.begin(), parts.extra.end());
  out.insert(out.end(), parts.comment.begin(), parts.comment.end());
  return out;
}

std::optional<ExtraBlock> find_extra_block(const uint8_t* extra, size_t length, uint16_t id) {
  for (size_t pos = 0; pos + 4 <= length;) {
    const size_t data = get16(extra + pos + 2);
    if (data > length - pos - 4) return std::nullopt;
    if (get16(extra + pos) == id) return ExtraBlock{extra + pos + 4, data};
    pos += 4 + data;
  }
  return std::nullopt;
}

Bytes without_extra_blocks(const uint8_t* extra, size_t length,
                           std::initializer_list<uint16_t> ids) {
  Bytes kept;
  size_t pos = 0;
  while (pos + 4 <= length) {
    const size_t block = 4 + size_t{get16(extra + pos + 2)};
    if (block > length - pos) break;
    if (std::find(ids.begin(), ids.end(), get16(extra + pos)) == ids.end())
      kept.insert(kept.end(), extra + pos, extra + pos + block);
    pos += block;
  }
  if (pos != length) return Bytes(extra, extra + length);
  return kept;
}

Bytes extra_field_block(uint16_t id, const Bytes& data) {
  Bytes out;
  append16(out, id);
  append16(out, static_cast<uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
