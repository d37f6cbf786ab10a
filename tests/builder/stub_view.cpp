// The tests' own reading of a self-extractor, apart from the builder's code, so no shared mistake.
#include "tests/builder/stub_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "startup/stub_config.h"

namespace {

// Locates the configuration block in a finished self-extractor by its marker, copies the recorded
// offsets and totals out of it, then steps through the archive from the recorded start, each
// record's lengths giving the place of the next. Local entries are gathered on the way because the
// central headers are checked against them, and the end record closes the walk. The two integer
// readers give a filler value past the end of the file, so a truncated file shows as a mismatch or
// an unknown signature. Mismatches are recorded without stopping; an unknown signature or
// overrunning data ends the walk.
uint32_t u32(const Bytes& b, size_t at) {
  return at + 4 <= b.size() ? get32(&b[at]) : 0xDEADBEEF;
}
uint16_t u16(const Bytes& b, size_t at) {
  return at + 2 <= b.size() ? get16(&b[at]) : 0xBEEF;
}

}  // namespace

StubView view_like_stub(const Bytes& file) {
  StubView v;
  // The first occurrence of the 8 marker bytes counts, and the field offsets below are relative to
  // it.
  const uint8_t* hit =
      static_cast<const uint8_t*>(memmem(file.data(), file.size(), STUB_CONFIG_MARKER, 8));
  if (!hit) {
    ADD_FAILURE() << "no configuration block";
    return v;
  }
  v.block_at = static_cast<size_t>(hit - file.data());
  v.stub_crc = u32(file, v.block_at + CONFIG_STUB_CRC);
  v.archive_start = u32(file, v.block_at + CONFIG_ARCHIVE_START);
  v.header_offset = u32(file, v.block_at + CONFIG_HEADER_OFFSET);
  v.end_record = u32(file, v.block_at + CONFIG_END_RECORD);
  v.total_uncompressed = u32(file, v.block_at + CONFIG_TOTAL_UNCOMPRESSED);
  v.options = u32(file, v.block_at + CONFIG_OPTIONS);
  v.completion_mark = u16(file, v.block_at + CONFIG_COMPLETION_MARK);
  v.entry_point = u32(file, v.block_at + CONFIG_ENTRY_POINT_RVA);

  // The stub's walk: signature, fixed part, name, extra, data, and 16 bytes when flag bit 3.
  size_t pos = v.archive_start;
  for (;;) {
    const uint32_t sig = u32(file, pos);
    if (sig == 0x04034B50) {
      WalkedEntry e;
      e.offset = pos;
      e.flags = u16(file, pos + 6);
      e.method = u16(file, pos + 8);
      e.crc = u32(file, pos + 14);
      e.compressed_size = u32(file, pos + 18);
      e.uncompressed_size = u32(file, pos + 22);
      const size_t name = u16(file, pos + 26), extra = u16(file, pos + 28);
      // The fixed part is 30 bytes: a header at 100 with a 5-byte name and no extra field has its
      // data at 135, and with 10 compressed bytes the next record is due at 145, or at 161 after a
      // descriptor.
      const size_t data = pos + 30 + name + extra;
      // This has to come before the copies below; as the name ends before the data does, the one
      // test covers both.
      if (data + e.compressed_size > file.size()) {
        ADD_FAILURE() << "entry data at " << pos << " runs past the file";
        return v;
      }
      e.name.assign(reinterpret_cast<const char*>(&file[pos + 30]), name);
      e.data.assign(&file[data], &file[data] + e.compressed_size);
      pos = data + e.compressed_size;
      // The position has already moved by the local header's size, so a streamed entry must carry
      // its real sizes there too, and the descriptor has to repeat them.
      if (e.flags & 8) {
        EXPECT_TRUE(e.flags & 1) << e.name << ": streamed but not encrypted";
        EXPECT_EQ(u32(file, pos), 0x08074B50u) << e.name << ": descriptor signature";
        EXPECT_EQ(u32(file, pos + 4), e.crc) << e.name << ": descriptor CRC";
        EXPECT_EQ(u32(file, pos + 8), e.compressed_size) << e.name << ": descriptor size";
        EXPECT_EQ(u32(file, pos + 12), e.uncompressed_size) << e.name << ": descriptor size";
        pos += 16;
      }
      v.entries.push_back(e);
    } else if (sig == 0x02014B50) {
      const size_t name = u16(file, pos + 28);
      const std::string n(reinterpret_cast<const char*>(&file[pos + 46]), name);
      const WalkedEntry* local = nullptr;
      // Central offsets are compared with positions in the whole file, so they must count the
      // executable part in front of the archive.
      for (const WalkedEntry& e : v.entries)
        if (e.offset == u32(file, pos + 42)) local = &e;
      if (!local) {
        ADD_FAILURE() << n << ": central offset " << u32(file, pos + 42)
                      << " is no walked local header";
      } else {
        EXPECT_EQ(local->name, n);
        EXPECT_EQ(local->method, u16(file, pos + 10)) << n;
        EXPECT_EQ(local->crc, u32(file, pos + 16)) << n;
        EXPECT_EQ(local->compressed_size, u32(file, pos + 20)) << n;
        EXPECT_EQ(local->uncompressed_size, u32(file, pos + 24)) << n;
        // The mask 9 keeps bits 0 (encrypted) and 3 (descriptor); a difference in other flag bits
        // is not reported.
        EXPECT_EQ(local->flags & 9, u16(file, pos + 8) & 9) << n << ": flag bits 0 and 3";
      }
      pos += 46 + name + u16(file, pos + 30) + u16(file, pos + 32);
    } else if (sig == 0x06054B50) {
      EXPECT_EQ(pos, v.end_record) << "end record not at the recorded offset";
      EXPECT_EQ(u16(file, pos + 10), v.entries.size());
      const size_t comment = u16(file, pos + 20);
      if (pos + 22 + comment <= file.size())
        v.comment.assign(&file[pos + 22], &file[pos + 22] + comment);
      // A signed file's certificate table follows the padding.
      const size_t optional_header = u32(file, 60) + 24;
      const size_t certificate = u32(file, optional_header + 128);
      const size_t padding_end = certificate != 0 ? certificate : file.size();
      for (size_t i = pos + 22 + comment; i < padding_end; ++i)
        if (file[i] != 0) {
          ADD_FAILURE() << "padding byte " << i << " is not zero";
          break;
        }
      return v;
    } else {
      ADD_FAILURE() << "no record signature at " << pos << " (the stub would stop here)";
      return v;
    }
  }
}
