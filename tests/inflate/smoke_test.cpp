/*
 * Compresses one made-up text at each zlib level from 0 to 9, decodes every stream with input
 * blocks of 1, 7 and 2048 bytes, and expects the original bytes back with at most one end-of-input
 * report.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "tests/support/desktop_fixture.h"
#include "tests/support/stream_io.h"

static Bytes deflate_raw(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  // Negative window bits give raw deflate, with neither zlib header nor checksum, over a 32 KB
  // window.
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = in.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class Smoke : public DesktopTest {};

TEST_F(Smoke, ZlibLevels) {
  std::mt19937 rng(1);
  Bytes data;
  for (int i = 0; i < 300000; i++)
    data.push_back("abcdefgh   \n"[rng() % 12] + (rng() % 50 == 0 ? rng() % 100 : 0));
  for (int level = 0; level <= 9; level++) {
    Bytes s = deflate_raw(data, level);
    for (size_t block : {1, 7, 2048}) {
      DecodeRun r = decode_file_mode(s, block);
      EXPECT_EQ(r.result, 0) << level << " " << block;
      EXPECT_TRUE(r.output == data) << level << " " << block;
      EXPECT_LE(r.end_of_input_reports, 1);
    }
  }
}
