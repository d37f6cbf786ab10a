// Pieces deflated apart must read as one stream, wherever the pieces' last blocks end.
#include "builder/deflate_piece.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

Bytes inflate_all(const Bytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  Bytes out;
  uint8_t window[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = window;
    z.avail_out = sizeof window;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), window, window + (sizeof window - z.avail_out));
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  inflateEnd(&z);
  return out;
}

Bytes sample(const std::string& kind, size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) {
    if (kind == "random")
      data[i] = static_cast<uint8_t>(rng());
    else if (kind == "zeros")
      data[i] = 0;
    else if (kind == "words")
      data[i] = "the quick brown fox jumps over a lazy dog\n"[rng() % 43];
    // Runs of text and noise in turn: blocks of every type, stored ones included.
    else
      data[i] = (i / 5000) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>('a' + i % 7);
  }
  return data;
}

struct Case {
  const char* kind;
  size_t size;
  size_t piece;
};

class PiecesInARow : public ::testing::TestWithParam<Case> {};

TEST_P(PiecesInARow, InflateAsOneStreamToTheWholeInput) {
  const Case c = GetParam();
  for (int level : {1, 6, 12}) {
    PieceCoder coder(level);
    // Several lengths around the case's, so that the last blocks end at every bit of a byte.
    for (unsigned shift = 0; shift < 9; ++shift) {
      const Bytes data = sample(c.kind, c.size + shift * 37, shift);
      Bytes stream, piece;
      for (size_t at = 0; at < data.size(); at += c.piece) {
        const size_t length = std::min(c.piece, data.size() - at);
        ASSERT_TRUE(coder.deflate(data.data() + at, length, at + length == data.size(), piece));
        stream.insert(stream.end(), piece.begin(), piece.end());
      }
      ASSERT_EQ(inflate_all(stream), data) << c.kind << " level " << level << " shift " << shift;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PiecesInARow,
                         ::testing::Values(Case{"words", 300000, 70001},
                                           Case{"random", 150000, 40000},
                                           Case{"zeros", 200000, 65536},
                                           Case{"mixed", 400000, 99999}, Case{"words", 900, 1},
                                           Case{"mixed", 50, 7}));

}  // namespace
