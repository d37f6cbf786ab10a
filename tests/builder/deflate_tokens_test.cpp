// Deflate data of every block kind read back into tokens that rebuild the data, and streams that
// are not what they must be refused.
#include "builder/deflate_tokens.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "builder/byte_io.h"

namespace {

// Three stretches of 3000 letters are followed by one of noise, so bytes 9000 to 11999 are the
// first noise. The generator is drawn once for each byte with a fixed seed, so a longer sample
// begins with all of a shorter one.
Bytes sample(size_t size) {
  std::mt19937 rng(7);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = (i / 3000) % 4 == 3 ? static_cast<uint8_t>(rng())
                                  : static_cast<uint8_t>("abcabd efg\n"[rng() % 11]);
  return data;
}

// The window bits of -15 ask for raw deflate, with no zlib header or checksum around it. The
// output is sized by deflateBound so that a single Z_FINISH call can end the stream.
Bytes zlib_deflate(const Bytes& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The data the tokens stand for, the literals taken from `plain` and the matches copied.
Bytes rebuilt(const std::vector<DeflateToken>& tokens, const Bytes& plain) {
  Bytes out;
  for (DeflateToken t : tokens) {
    // A token that is no match is itself the count of literals. Their values are not in it, so
    // they come from `plain` at the position reached so far.
    if (!is_match(t)) {
      out.insert(out.end(), plain.begin() + out.size(), plain.begin() + out.size() + t);
      continue;
    }
    // One byte at a time, since a match may overlap its own output: after "ab", length 4 at
    // distance 2 gives "ababab". Z_RLE makes matches at distance 1 only, which all overlap.
    for (unsigned k = 0; k < match_length(t); ++k)
      out.push_back(out[out.size() - match_distance(t)]);
  }
  return out;
}

TEST(DeflateTokens, RebuildTheDataOfEveryKindOfBlock) {
  const Bytes data = sample(200000);
  struct Kind {
    const char* name;
    int level, strategy;
  } kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY},
               {"fixed", 6, Z_FIXED},
               {"dynamic", 9, Z_DEFAULT_STRATEGY},
               {"literals only", 6, Z_HUFFMAN_ONLY},
               {"runs", 6, Z_RLE}};
  for (const Kind& k : kinds) {
    const Bytes packed = zlib_deflate(data, k.level, k.strategy);
    std::vector<DeflateToken> tokens;
    std::vector<size_t> starts;
    ASSERT_TRUE(
        read_deflate_tokens(packed.data(), packed.size(), data.data(), data.size(), tokens, starts))
        << k.name;
    // As the literals come from `data` itself, this checks run counts, lengths and distances, not
    // literal values.
    EXPECT_EQ(rebuilt(tokens, data), data) << k.name;
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0], 0u);
    // A longer run of literals has to be split over several tokens.
    for (DeflateToken t : tokens)
      if (!is_match(t)) {
        EXPECT_LE(t, MAX_LITERAL_RUN);
      }
  }
}

TEST(DeflateTokens, RefuseStreamsThatDoNotGiveTheData) {
  const Bytes data = sample(50000);
  const Bytes packed = zlib_deflate(data, 9, Z_DEFAULT_STRATEGY);
  // Tokens keep no literal values, so a difference here can only be found while reading, by
  // comparing with the plain data.
  Bytes other = data;
  other[0] ^= 1;  // the first byte is always a literal
  Bytes longer = packed;
  longer.push_back(0);
  Bytes reserved = packed;
  // Bits 1 and 2 hold the block type; bit 0, the last-block flag, stays as it was.
  reserved[0] |= 6;  // block type 3
  // A fixed block whose first code is a match of 3 at distance 1, before any data.
  const Bytes too_far = {0x03, 0x02, 0x00};
  // Each case spoils one thing: sample(50001) is `data` plus one byte, and the three bytes of 'a'
  // equal the match's length, leaving its distance as the reason to refuse.
  struct Case {
    const char* name;
    Bytes packed, plain;
  } cases[] = {{"cut short", Bytes(packed.begin(), packed.end() - 10), data},
               {"bytes after the end", longer, data},
               {"another literal", packed, other},
               {"more plain data than the stream gives", packed, sample(50001)},
               {"reserved block type", reserved, data},
               {"a match before the data's start", too_far, Bytes(3, 'a')}};
  for (const Case& c : cases) {
    std::vector<DeflateToken> tokens;
    std::vector<size_t> starts;
    EXPECT_FALSE(read_deflate_tokens(c.packed.data(), c.packed.size(), c.plain.data(),
                                     c.plain.size(), tokens, starts))
        << c.name;
  }
}

}  // namespace
