// Pieces of one deflate stream. At the levels that search hardest, libdeflate finds the matches of
// the piece with the window before it, its data is read back into tokens, and the tokens are cut
// into blocks and coded again here, with the cuts and codes that make them shortest. Below, where
// speed comes first, libdeflate's own stream of the piece alone is kept, its last block found by
// zlib's inflate (which stops at every block boundary when asked) so that its final bit can be
// cleared. Either way zlib's inflate checks the result.
#include "builder/deflate_piece.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "builder/block_split.h"
#include "builder/deflate_blocks.h"

PieceCoder::PieceCoder(int level)
    : level_(level), compressor_(libdeflate_alloc_compressor(level)), inflater_(new z_stream{}) {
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

// Drops the tokens that stand for the window's bytes; a match that runs on past the window's end
// keeps that part, as a match of the same distance or as literals when shorter than a match.
// The block starts are moved with the tokens; those within the window go.
void drop_window(std::vector<DeflateToken>& tokens, std::vector<size_t>& block_starts,
                 size_t window) {
  size_t at = 0, first = 0;
  while (first < tokens.size() && at + token_span(tokens[first]) <= window)
    at += token_span(tokens[first++]);
  std::vector<DeflateToken> head;
  if (first < tokens.size() && at < window) {
    const DeflateToken t = tokens[first++];
    const unsigned rest = static_cast<unsigned>(at + token_span(t) - window);
    if (is_match(t) && rest >= 3)
      head.push_back(match_token(rest, match_distance(t)));
    else
      head.push_back(rest);
  }
  size_t kept = 0;
  for (size_t s : block_starts)
    if (s > first) block_starts[kept++] = s - first + head.size();
  block_starts.resize(kept);
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(first));
  tokens.insert(tokens.begin(), head.begin(), head.end());
}

// The bits of the tokens cut into blocks at `ends`.
uint64_t blocks_bits(const std::vector<DeflateToken>& tokens, const std::vector<size_t>& ends,
                     const uint8_t* plain) {
  uint64_t bits = 0;
  size_t start = 0;
  for (size_t end : ends) {
    bits += block_bits(tokens.data() + start, end - start, plain);
    for (size_t t = start; t < end; ++t) plain += token_span(tokens[t]);
    start = end;
  }
  return bits;
}

// The tokens cut into blocks at `ends`, the last of them the stream's final block when `last`.
void write_blocks(BitWriter& bits, const std::vector<DeflateToken>& tokens,
                  const std::vector<size_t>& ends, const uint8_t* plain, bool last) {
  size_t start = 0;
  for (size_t end : ends) {
    write_block(bits, tokens.data() + start, end - start, plain, last && end == ends.back());
    for (size_t t = start; t < end; ++t) plain += token_span(tokens[t]);
    start = end;
  }
}

// Whether the first `packed_size` bytes of `packed`, inflated after the `window_size` bytes at
// `window`, give exactly the `length` bytes at `piece`, and end the stream there when `whole`
// (else they end on a block boundary, every byte taken). Of a whole stream, `last_block` and
// `end` tell where its final block begins and where it ends, in bits from its first byte.
bool inflates_to(z_stream& z, const Bytes& packed, size_t packed_size, const uint8_t* window,
                 size_t window_size, const uint8_t* piece, size_t length, bool whole,
                 uint64_t& last_block, uint64_t& end) {
  if (inflateReset(&z) != Z_OK) return false;
  if (window_size && inflateSetDictionary(&z, window, static_cast<uInt>(window_size)) != Z_OK)
    return false;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed_size);
  uint8_t buffer[1 << 15];
  size_t given = 0;
  bool ended = false;
  last_block = 0;
  for (;;) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int status = inflate(&z, Z_BLOCK);
    const size_t got = sizeof buffer - z.avail_out;
    if (got > length - given || std::memcmp(buffer, piece + given, got) != 0) return false;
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
    if (status == Z_STREAM_END) return whole && ended && given == length && z.avail_in == 0;
    if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && got == 0))
      return !whole && given == length && z.avail_in == 0;
    if (status != Z_OK) return false;
  }
}

}  // namespace

bool PieceCoder::deflate(const uint8_t* data, size_t window, size_t length, bool last, Bytes& out) {
  if (!compressor_ || !inflater_ || window > DEFLATE_WINDOW) return false;
  return level_ >= RECODED_LEVEL ? deflate_recoded(data, window, length, last, out)
                                 : deflate_alone(data + window, length, last, out);
}

bool PieceCoder::deflate_alone(const uint8_t* data, size_t length, bool last, Bytes& out) {
  out.resize(libdeflate_deflate_compress_bound(compressor_, length) + 8);
  size_t size = libdeflate_deflate_compress(compressor_, data, length, out.data(), out.size());
  uint64_t last_block = 0, end = 0;
  if (size == 0 ||
      !inflates_to(*inflater_, out, size, nullptr, 0, data, length, true, last_block, end))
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

bool PieceCoder::deflate_recoded(const uint8_t* data, size_t window, size_t length, bool last,
                                 Bytes& out) {
  const size_t whole = window + length;
  out.resize(libdeflate_deflate_compress_bound(compressor_, whole));
  const size_t size = libdeflate_deflate_compress(compressor_, data, whole, out.data(), out.size());
  if (size == 0 || !read_deflate_tokens(out.data(), size, data, whole, tokens_, block_starts_))
    return false;
  drop_window(tokens_, block_starts_, window);
  const uint8_t* piece = data + window;
  // The cuts are chosen by an estimate, which can be wrong where the compressor's own are
  // better: the shorter of the two is kept.
  BitWriter bits(out);
  write_blocks(bits, tokens_,
               choose_block_ends(tokens_.data(), tokens_.size(), piece, block_starts_), piece,
               last);
  std::vector<size_t> own;
  for (size_t start : block_starts_)
    if (start > (own.empty() ? 0 : own.back()) && start < tokens_.size()) own.push_back(start);
  own.push_back(tokens_.size());
  if (blocks_bits(tokens_, own, piece) < bits.bits()) {
    bits.restart();
    write_blocks(bits, tokens_, own, piece, last);
  }
  if (!last) {
    // An empty stored block takes the stream to a byte boundary, where the next piece's begins.
    bits.put(0, 3);
    bits.align();
    bits.put(0, 16);
    bits.put(0xFFFF, 16);
  }
  bits.finish();
  uint64_t last_block = 0, end = 0;
  return inflates_to(*inflater_, out, out.size(), data, window, piece, length, last, last_block,
                     end);
}
