// Pieces deflated apart must read as one stream, wherever the pieces' last blocks end.
#include "builder/deflate_piece.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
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
    // Letters drawn from another eight of the alphabet every 16 KiB or so.
    else if (kind == "shifting")
      data[i] = static_cast<uint8_t>('a' + (i / 16411 * 5 + rng() % 8) % 26);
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
        const size_t window = std::min(DEFLATE_WINDOW, at);
        ASSERT_TRUE(coder.deflate(data.data() + at - window, window, length,
                                  at + length == data.size(), piece));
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

// A piece's matches reach into the window before it: a piece that repeats the window's second
// half twice takes a few bytes, where without the window it takes as many as that half.
TEST(PieceWindow, MatchesReachIntoThePiecesBefore) {
  const Bytes noise = sample("random", DEFLATE_WINDOW, 1);
  Bytes data = noise;
  for (int copy = 0; copy < 2; ++copy)
    data.insert(data.end(), noise.begin() + DEFLATE_WINDOW / 2, noise.end());
  PieceCoder coder(11);
  Bytes first, second, alone;
  ASSERT_TRUE(coder.deflate(data.data(), 0, DEFLATE_WINDOW, false, first));
  ASSERT_TRUE(coder.deflate(data.data(), DEFLATE_WINDOW, DEFLATE_WINDOW, true, second));
  ASSERT_TRUE(coder.deflate(data.data() + DEFLATE_WINDOW, 0, DEFLATE_WINDOW, true, alone));
  EXPECT_LT(second.size(), 1000u);
  EXPECT_GT(alone.size(), DEFLATE_WINDOW / 2);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(inflate_all(first), data);
}

// The blocks are cut and coded again: never larger than the library's own stream of the piece,
// and at the default level smaller on data whose kind changes within it.
TEST(PieceBlocks, AreNoLargerThanTheCompressorsOwn) {
  for (int level : {1, 6, 11}) {
    for (const char* kind : {"mixed", "shifting", "words", "random"}) {
      const Bytes data = sample(kind, 1 << 20, 5);
      PieceCoder coder(level);
      Bytes ours;
      ASSERT_TRUE(coder.deflate(data.data(), 0, data.size(), true, ours));
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      Bytes own(libdeflate_deflate_compress_bound(c, data.size()));
      own.resize(libdeflate_deflate_compress(c, data.data(), data.size(), own.data(), own.size()));
      libdeflate_free_compressor(c);
      EXPECT_LE(ours.size(), own.size()) << kind << " level " << level;
      if (level == 11 && std::string(kind) == "shifting") {
        EXPECT_LT(ours.size(), own.size());
      }
    }
  }
}

}  // namespace
