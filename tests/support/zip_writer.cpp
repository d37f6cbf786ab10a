// The test ZIP writer: records laid out field by field as the ZIP format defines them.
#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <random>

#include "tests/support/traditional_keys.h"

namespace {

// Assembles ZIP archives in memory from a list of entries. make_zip makes one pass over them,
// appending each local header and its data to the result while it collects the matching directory
// records in a second buffer, which then follows the last entry. The put helpers append in
// little-endian order, and the compression and encryption functions prepare the data before its
// size is recorded.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

void put_bytes(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

void put_text(Bytes& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
}

}  // namespace

uint32_t crc32_of(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes deflate_bytes(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // The bound plus some slack lets the single Z_FINISH call below write the whole stream.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes encrypt_traditional(const Bytes& plain, const std::string& password, uint8_t check) {
  TraditionalKeys keys(password);
  // Seeded from the size and the check byte, so the same input always encrypts to the same bytes:
  // 100 bytes with check 7 give the seed 13107.
  std::mt19937 random(static_cast<unsigned>(plain.size() * 131 + check));
  Bytes header(12);
  for (int i = 0; i < 11; i++) header[i] = static_cast<uint8_t>(random());
  header[11] = check;
  Bytes out;
  // The stream byte is taken before the keys absorb the plain byte, the order that decrypt in
  // TraditionalKeys mirrors. The header passes through the same keys first, so the result is 12
  // bytes longer than plain.
  auto encrypt = [&](uint8_t p) {
    out.push_back(static_cast<uint8_t>(p ^ keys.stream_byte()));
    keys.update(p);
  };
  for (uint8_t p : header) encrypt(p);
  for (uint8_t p : plain) encrypt(p);
  return out;
}

ZipLayout make_zip(const std::vector<ZipEntry>& entries, const std::string& comment,
                   uint32_t offset_base) {
  ZipLayout zip;
  Bytes central;
  for (const ZipEntry& e : entries) {
    uint32_t crc = crc32_of(e.data);
    Bytes stored = e.compressed ? *e.compressed : (e.method == 8 ? deflate_bytes(e.data) : e.data);
    uint16_t flags = e.extra_flags;
    if (!e.password.empty()) {
      flags |= 1;
      uint8_t check =
          e.descriptor ? static_cast<uint8_t>(e.time >> 8) : static_cast<uint8_t>(crc >> 24);
      stored = encrypt_traditional(stored, e.password, check);
    }
    if (e.descriptor) flags |= 8;
    uint32_t header_crc = e.crc.value_or(crc);
    uint32_t compressed_size = e.compressed_size.value_or(static_cast<uint32_t>(stored.size()));
    uint32_t uncompressed_size = e.uncompressed_size.value_or(static_cast<uint32_t>(e.data.size()));
    uint16_t name_length = e.name_length.value_or(static_cast<uint16_t>(e.name.size()));

    zip.local_offsets.push_back(zip.bytes.size());
    Bytes& b = zip.bytes;
    put_text(b, "PK\3\4");
    put16(b, 20);  // version needed
    put16(b, flags);
    put16(b, e.method);
    put16(b, e.time);
    put16(b, e.date);
    put32(b, header_crc);
    put32(b, compressed_size);
    put32(b, uncompressed_size);
    put16(b, name_length);
    put16(b, static_cast<uint32_t>(e.extra.size()));
    put_text(b, e.name);
    put_bytes(b, e.extra);
    put_bytes(b, stored);
    if (e.descriptor) {
      put_text(b, "PK\7\x08");
      put32(b, crc);
      put32(b, static_cast<uint32_t>(stored.size()));
      put32(b, static_cast<uint32_t>(e.data.size()));
    }

    put_text(central, "PK\1\2");
    // Made by: on Unix when there is a mode, else on MS-DOS.
    put16(central, e.unix_mode ? 3 << 8 | 20 : 20);
    put16(central, 20);  // needed
    put16(central, flags);
    put16(central, e.method);
    put16(central, e.time);
    put16(central, e.date);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(stored.size()));
    put32(central, static_cast<uint32_t>(e.data.size()));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // External attributes: a Unix mode in the high half.
    put32(central, e.unix_mode << 16);
    put32(central, offset_base + static_cast<uint32_t>(zip.local_offsets.back()));
    put_text(central, e.name);
  }
  zip.central_offset = zip.bytes.size();
  put_bytes(zip.bytes, central);
  zip.end_offset = zip.bytes.size();
  Bytes& b = zip.bytes;
  put_text(b, "PK\5\6");
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<uint32_t>(entries.size()));
  put16(b, static_cast<uint32_t>(entries.size()));
  put32(b, static_cast<uint32_t>(central.size()));
  put32(b, offset_base + static_cast<uint32_t>(zip.central_offset));
  put16(b, static_cast<uint32_t>(comment.size()));
  put_text(b, comment);
  return zip;
}

ZipEntry stored_random_entry(const std::string& name, size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  ZipEntry e;
  e.name = name;
  // Method 0 keeps the random bytes as they are; the default would deflate them.
  e.method = 0;
  e.data.resize(size);
  for (auto& b : e.data) b = static_cast<uint8_t>(random());
  return e;
}
