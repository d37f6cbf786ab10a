// Pieces of one deflate stream: libdeflate compresses each piece whole, and zlib's inflate, which
// stops at every block boundary when asked, finds the last block so that its final bit can be
// cleared and an empty stored block can bring the piece to a byte boundary.
#include "builder/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

PieceCoder::PieceCoder(int level)
    : compressor_(libdeflate_alloc_compressor(level)), inflater_(new z_stream{}) {
  if (inflateInit2(inflater_, -15) != Z_OK) {
    delete inflater_;
    inflater_ = nullptr;
  }
}

PieceCoder::~PieceCoder() {
  if (compressor_) libdeflate_free_compressor(compressor_);
  if (inflater_) {
    inflateEnd(inflater_);
    delete inflater_;
  }
}

namespace {

// Where the stream's last block begins and where the stream ends, in bits from its first byte,
// found while the stream is inflated and compared with what it must give. False when it does not
// inflate to exactly `plain`.
bool find_last_block(z_stream& z, const Bytes& packed, size_t packed_size, const uint8_t* plain,
                     size_t plain_size, uint64_t& last_block, uint64_t& end) {
  if (inflateReset(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed_size);
  uint8_t window[1 << 15];
  size_t given = 0;
  bool ended = false;
  last_block = 0;
  for (;;) {
    z.next_out = window;
    z.avail_out = sizeof window;
    const int status = inflate(&z, Z_BLOCK);
    const size_t got = sizeof window - z.avail_out;
    if (got > plain_size - given || std::memcmp(window, plain + given, got) != 0) return false;
    given += got;
    // At a block boundary: just after an end-of-block code. The final block's end is seen here
    // too, before the call that reports the stream's end, which no longer counts the bits.
    if (z.data_type & 128) {
      const uint64_t at = uint64_t{z.total_in} * 8 - (z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        ended = true;
      } else {
        last_block = at;
      }
    }
    if (status == Z_STREAM_END) return ended && given == plain_size && z.avail_in == 0;
    if (status != Z_OK) return false;
  }
}

}  // namespace

bool PieceCoder::deflate(const uint8_t* data, size_t length, bool last, Bytes& out) {
  if (!compressor_ || !inflater_) return false;
  out.resize(libdeflate_deflate_compress_bound(compressor_, length) + 8);
  size_t size = libdeflate_deflate_compress(compressor_, data, length, out.data(), out.size());
  uint64_t last_block = 0, end = 0;
  if (size == 0 || !find_last_block(*inflater_, out, size, data, length, last_block, end))
    return false;
  if (!last) {
    out[last_block / 8] &= static_cast<uint8_t>(~(1u << (last_block % 8)));
    // The bits after the end lie inside the last byte; an empty stored block (three zero header
    // bits, then zeros to the byte's end, then LEN 0 and NLEN 0xFFFF) takes the stream to a byte
    // boundary. Its header fits in the last byte when three bits are free there.
    size = static_cast<size_t>((end + 7) / 8);
    if (end % 8) out[size - 1] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
    const unsigned free_bits = static_cast<unsigned>((8 - end % 8) % 8);
    if (free_bits < 3) out[size++] = 0;
    const uint8_t stored_end[] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(&out[size], stored_end, sizeof stored_end);
    size += sizeof stored_end;
  }
  out.resize(size);
  return true;
}
