// Rebasing: the entries copied one after the other, their offsets counted from the file's start.
#include "builder/zip_rebase.h"

#include "builder/tool_error.h"
#include "builder/zip_format.h"

// Appends each entry in turn and notes in written_at where its local header lands, the offset that
// write_directory later puts into the central header.
void copy_entries(OutputSink& out, FileView& zip, IntakeArchive& archive,
                  const std::function<void(const IntakeEntry&)>& copied) {
  // With a piece of 0, done would never advance and the copying loop would not end.
  const size_t piece = std::max<size_t>(zip.piece(), 1);
  for (IntakeEntry& e : archive.entries) {
    e.written_at = out.size();
    out.write(e.local_header);
    for (uint64_t done = 0; done < e.compressed_size;) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(piece, e.compressed_size - done));
      const uint8_t* data = zip.bytes(e.data_offset + done, length);
      if (!data) throw ToolError("the archive was cut short while it was read");
      out.write(data, length);
      done += length;
    }
    if (e.descriptor) {
      // Built afresh, so an unsigned or 64-bit descriptor in the input still comes out as the
      // 16-byte signed form.
      Bytes descriptor;
      append32(descriptor, SIG_DESCRIPTOR);
      append32(descriptor, e.crc);
      append32(descriptor, e.compressed_size);
      append32(descriptor, e.uncompressed_size);
      out.write(descriptor);
    }
    // Checked after each entry, so that the next written_at fits a 32-bit offset field.
    if (out.size() > UINT32_MAX) throw ToolError("the self-extractor would be larger than 4 GiB");
    if (copied) copied(e);
  }
}
