// The writer of hand-made test archives: every field comes from the fixture, nothing is checked.
#include "tests/builder/zip_fixture.h"

#include <zlib.h>

#include <stdexcept>

#include "builder/zip_format.h"

namespace {

// Builds ZIP archives in memory, byte by byte. The entry functions fill a FixtureEntry, starting
// from stored_entry, and make_zip writes the prefix, the local records, the central directory and
// the end record in that order. Lengths are measured from the bytes present, while CRC,
// uncompressed size, method and flags are copied from the entry, so a test can make them disagree
// with the data. The positions noted while writing supply the offsets in the later records and the
// caller's layout.
uint32_t crc_of(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

void append_bytes(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}
void append_text(Bytes& out, const std::string& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

FixtureEntry stored_entry(const std::string& name, const std::string& text) {
  FixtureEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  e.crc = crc_of(text);
  e.uncompressed_size = static_cast<uint32_t>(text.size());
  return e;
}

FixtureEntry deflated_entry(const std::string& name, const std::string& text) {
  // CRC and uncompressed size must describe the plain text, so they stay as set here; only data
  // and method are replaced below.
  FixtureEntry e = stored_entry(name, text);
  z_stream z{};
  // Negative window bits select raw DEFLATE with a 32 KB window, without the zlib header and
  // trailer that a ZIP entry must not contain.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets a single Z_FINISH call complete the stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(text.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  e.data = out;
  e.method = METHOD_DEFLATED;
  return e;
}

FixtureEntry symbolic_link_entry(const std::string& name, const std::string& target) {
  FixtureEntry e = stored_entry(name, target);
  e.made_by = 3 << 8 | 30;
  // The mode goes in the upper half: octal 0120777 is 0xA1FF, giving 0xA1FF0000.
  e.external_attributes = 0120777u << 16;
  return e;
}

FixtureEntry streamed(FixtureEntry entry, Descriptor form) {
  entry.flags |= FLAG_DESCRIPTOR;
  entry.sizes_in_local_header = false;
  entry.descriptor = form;
  return entry;
}

Bytes extra_block(uint16_t id, const Bytes& data) {
  Bytes out;
  append16(out, id);
  // The size field leaves out the four bytes of id and size: 5 bytes of data make a 9-byte block.
  append16(out, static_cast<uint16_t>(data.size()));
  append_bytes(out, data);
  return out;
}

Bytes make_zip(const FixtureArchive& archive) {
  FixtureLayout layout;
  return make_zip(archive, layout);
}

Bytes make_zip(const FixtureArchive& archive, FixtureLayout& layout) {
  Bytes out = archive.prefix;
  // Subtracted from each stored offset. With a 100-byte prefix that offsets do not count, the
  // first local header is stored as 0; otherwise as 100. Layout positions stay absolute in both
  // cases.
  const uint32_t origin =
      archive.offsets_count_prefix ? 0 : static_cast<uint32_t>(archive.prefix.size());
  layout = FixtureLayout();
  for (const FixtureEntry& e : archive.entries) {
    layout.local_headers.push_back(out.size());
    const bool sizes = e.sizes_in_local_header;
    append32(out, SIG_LOCAL);
    append16(out, 20);
    append16(out, e.flags);
    append16(out, e.method);
    append16(out, 0x6000);  // 12:00:00
    append16(out, 0x5A21);  // 2025-01-01
    append32(out, sizes ? e.crc : 0);
    append32(out, sizes ? static_cast<uint32_t>(e.data.size()) : 0);
    append32(out, sizes ? e.uncompressed_size : 0);
    append16(out, static_cast<uint16_t>(e.name.size()));
    append16(out, static_cast<uint16_t>(e.local_extra.size()));
    append_text(out, e.name);
    append_bytes(out, e.local_extra);
    append_bytes(out, e.data);
    // The optional signature makes the 12-byte descriptor 16 bytes long.
    if (e.descriptor == Descriptor::signed16) append32(out, SIG_DESCRIPTOR);
    if (e.descriptor != Descriptor::none) {
      append32(out, e.crc);
      append32(out, static_cast<uint32_t>(e.data.size()));
      append32(out, e.uncompressed_size);
    }
    append_bytes(out, e.after);
  }
  const size_t directory = out.size();
  std::vector<size_t> order = archive.central_order;
  if (order.empty())
    for (size_t i = 0; i < archive.entries.size(); ++i) order.push_back(i);
  // An index listed twice yields two central headers pointing at one local record. Indices must be
  // below entries.size(), as nothing checks them.
  for (size_t i : order) {
    const FixtureEntry& e = archive.entries[i];
    layout.central_headers.push_back(out.size());
    append32(out, SIG_CENTRAL);
    append16(out, e.made_by);
    append16(out, 20);
    append16(out, e.flags);
    append16(out, e.method);
    append16(out, 0x6000);
    append16(out, 0x5A21);
    append32(out, e.crc);
    append32(out, static_cast<uint32_t>(e.data.size()));
    append32(out, e.uncompressed_size);
    const std::string& name = e.central_name.empty() ? e.name : e.central_name;
    append16(out, static_cast<uint16_t>(name.size()));
    append16(out, static_cast<uint16_t>(e.central_extra.size()));
    append16(out, static_cast<uint16_t>(e.comment.size()));
    append16(out, 0);  // disk
    append16(out, 0);  // internal attributes
    append32(out, e.external_attributes);
    append32(out, static_cast<uint32_t>(layout.local_headers[i] - origin));
    append_text(out, name);
    append_bytes(out, e.central_extra);
    append_text(out, e.comment);
  }
  layout.end_record = out.size();
  append32(out, SIG_END);
  append16(out, 0);
  append16(out, 0);
  // Counts the central headers, not the entries: three entries with order {2, 0} give 2.
  append16(out, static_cast<uint16_t>(order.size()));
  append16(out, static_cast<uint16_t>(order.size()));
  append32(out, static_cast<uint32_t>(layout.end_record - directory));
  append32(out, static_cast<uint32_t>(directory - origin));
  append16(out, static_cast<uint16_t>(archive.comment.size()));
  append_text(out, archive.comment);
  return out;
}
