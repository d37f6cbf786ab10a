// The CRC-32: its table against one derived here another way, its values against zlib's.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "extract/extraction_state.h"
#include "inflate/crc32.h"
#include "tests/support/zlib_helpers.h"
#include "tests/support/random_bytes.h"

namespace {

uint32_t reflect(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; i++) out |= ((value >> i) & 1u) << (bits - 1 - i);
  return out;
}

// The table the way the polynomial is usually written, most significant bit first, and then
// mirrored: an independent road to the table the program builds least significant bit first.
uint32_t standard_entry(uint32_t n) {
  uint32_t c = reflect(n, 8) << 24;
  for (int i = 0; i < 8; i++) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  return reflect(c, 32);
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The ZIP convention: start at all ones, fold the bytes in, complement.
uint32_t crc_in_pieces(const Bytes& data, const std::vector<size_t>& cuts) {
  extraction.running_crc = 0xFFFFFFFFu;
  size_t from = 0;
  for (size_t cut : cuts) {
    crc_accumulate(data.data() + from, static_cast<DWORD>(cut - from));
    from = cut;
  }
  crc_accumulate(data.data() + from, static_cast<DWORD>(data.size() - from));
  return ~extraction.running_crc;
}

uint32_t crc_of(const Bytes& data) {
  return crc_in_pieces(data, {});
}

class Crc32 : public ::testing::Test {
 protected:
  void SetUp() override { build_crc_table(); }
};

TEST_F(Crc32, TableIsTheStandardReflectedTable) {
  for (uint32_t n = 0; n < 256; n++) EXPECT_EQ(crc_table[n], standard_entry(n)) << "entry " << n;
  EXPECT_EQ(crc_table[0], 0u);
  EXPECT_EQ(crc_table[1], 0x77073096u);
  EXPECT_EQ(crc_table[128], 0xEDB88320u);
  EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST_F(Crc32, AgreesWithZlib) {
  Bytes every_byte(256);
  for (int i = 0; i < 256; i++) every_byte[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one zero byte", {0x00}},
      {"one 0xFF byte", {0xFF}},
      {"check string", text("123456789")},
      {"every byte value", every_byte},
      {"zeros", Bytes(4096, 0)},
      {"ones", Bytes(4096, 0xFF)},
      {"random, 1 MB", random_bytes(1 << 20, 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(crc_of(c.data), zlib_crc32(c.data)) << c.name;
  EXPECT_EQ(crc_of({}), 0x00000000u);
  EXPECT_EQ(crc_of(text("123456789")), 0xCBF43926u);
}

TEST_F(Crc32, PiecesGiveTheSameValueAsOneCall) {
  const Bytes short_data = random_bytes(300, 1);
  const uint32_t whole = crc_of(short_data);
  for (size_t cut = 0; cut <= short_data.size(); cut++) {
    EXPECT_EQ(crc_in_pieces(short_data, {cut}), whole) << "split at " << cut;
  }

  // Random pieces, empty ones among them, over data longer than any one output buffer.
  const Bytes long_data = random_bytes(200000, 2);
  const uint32_t long_whole = crc_of(long_data);
  std::mt19937 rng(3);
  for (int round = 0; round < 20; round++) {
    std::vector<size_t> cuts;
    for (size_t at = 0;;) {
      at += rng() % 5 == 0 ? 0 : rng() % 5000;
      if (at > long_data.size()) break;
      cuts.push_back(at);
    }
    EXPECT_EQ(crc_in_pieces(long_data, cuts), long_whole) << "round " << round;
  }
}

// The one-byte step of the table, byte after byte: what every faster road must give.
DWORD crc_bytewise(DWORD crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; i++) crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The bulk routes take whole words and longer runs in lanes; every length around their steps
// and every start within a lane must still give the one-byte result, from any register value.
TEST_F(Crc32, EveryLengthAndAlignmentGivesTheBytewiseValue) {
  const Bytes data = random_bytes(4096 + 64, 11);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 400; n++) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 4095u, 4096u}) lengths.push_back(n);
  for (DWORD start : {0xFFFFFFFFu, 0x00000000u, 0x9E3779B9u}) {
    for (size_t offset = 0; offset < 64; offset++) {
      for (size_t length : lengths) {
        extraction.running_crc = start;
        crc_accumulate(data.data() + offset, static_cast<DWORD>(length));
        ASSERT_EQ(extraction.running_crc, crc_bytewise(start, data.data() + offset, length))
            << "start " << start << ", offset " << offset << ", length " << length;
      }
    }
  }
}

TEST_F(Crc32, ZeroLengthChangesNothing) {
  const uint8_t byte = 0x5A;
  for (DWORD start : {0x00000000u, 0xFFFFFFFFu, 0x12345678u}) {
    extraction.running_crc = start;
    crc_accumulate(&byte, 0);
    EXPECT_EQ(extraction.running_crc, start);
    crc_accumulate(nullptr, 0);
    EXPECT_EQ(extraction.running_crc, start);
  }
}

}  // namespace
