// Rebasing: the archive rewritten with absolute offsets and the stub's descriptor form.
#include "builder/zip_rebase.h"

#include "builder/tool_error.h"
#include "builder/zip_format.h"

// Local records are laid out in file order and their new offsets noted, then the directory is
// written in its original order through central_order. With base 50000 and a first record of 300
// bytes, the first two local offsets become 50000 and 50300.
RebasedArchive rebase_archive(const Bytes& zip, const IntakeArchive& archive, uint32_t base) {
  RebasedArchive out;
  Bytes& b = out.bytes;
  std::vector<uint64_t> local_offsets;
  for (const IntakeEntry& e : archive.entries) {
    local_offsets.push_back(b.size());
    b.insert(b.end(), e.local_header.begin(), e.local_header.end());
    // data_offset counts from the start of the input, so zip must be the same bytes that
    // take_in_zip was given.
    const auto data = zip.begin() + static_cast<std::ptrdiff_t>(e.data_offset);
    b.insert(b.end(), data, data + e.compressed_size);
    if (e.descriptor) {
      append32(b, SIG_DESCRIPTOR);
      append32(b, e.crc);
      append32(b, e.compressed_size);
      append32(b, e.uncompressed_size);
    }
  }
  const uint64_t directory = b.size();
  for (size_t index : archive.central_order) {
    const Bytes& header = archive.entries[index].central_header;
    const size_t at = b.size();
    b.insert(b.end(), header.begin(), header.end());
    put32(&b[at + CH_LOCAL_OFFSET], static_cast<uint32_t>(base + local_offsets[index]));
  }
  const uint64_t directory_size = b.size() - directory;
  const uint64_t end_record = b.size();
  // Checked in 64 bits over the whole result. Any offset cut short by a cast above is therefore
  // thrown away with it.
  if (base + end_record + END_SIZE + archive.comment.size() > UINT32_MAX)
    throw ToolError("the self-extractor would be larger than 4 GiB");

  // Fits 16 bits, since take_in_zip reads no more entries than the 16-bit count in the end record.
  const uint16_t count = static_cast<uint16_t>(archive.entries.size());
  append32(b, SIG_END);
  append16(b, 0);  // this disk
  append16(b, 0);  // disk of the central directory
  append16(b, count);
  append16(b, count);
  append32(b, static_cast<uint32_t>(directory_size));
  append32(b, static_cast<uint32_t>(base + directory));
  append16(b, static_cast<uint16_t>(archive.comment.size()));
  b.insert(b.end(), archive.comment.begin(), archive.comment.end());
  // Counted without base, unlike the offsets written into the records.
  out.end_record = static_cast<uint32_t>(end_record);
  return out;
}
