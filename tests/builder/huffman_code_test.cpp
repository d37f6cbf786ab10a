// Code lengths within a limit: complete, within the limit, and no longer in total than an
// unlimited code where the limit does not bind.
#include "builder/huffman_code.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <vector>

namespace {

// The total bits of a Huffman code without a limit: the sum of the merged weights.
uint64_t unlimited_bits(const std::vector<uint32_t>& frequency) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> q;
  for (uint32_t f : frequency)
    if (f) q.push(f);
  if (q.size() == 1) return q.top();
  uint64_t bits = 0;
  while (q.size() > 1) {
    const uint64_t a = q.top();
    q.pop();
    const uint64_t b = q.top();
    q.pop();
    bits += a + b;
    q.push(a + b);
  }
  return bits;
}

struct Case {
  const char* name;
  std::vector<uint32_t> frequency;
  int limit;
  bool binds;  // whether the unlimited code is longer than the limit
};

std::vector<Case> cases() {
  std::vector<uint32_t> fibonacci{1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::vector<uint32_t> text(286, 0);
  for (int i = 0; i < 286; ++i) text[i] = i % 7 == 0 ? 0 : 100 + (i * 7919) % 1000;
  std::vector<uint32_t> doubling(19);
  for (int i = 0; i < 19; ++i) doubling[i] = 1u << i;
  return {
      {"two", {5, 9}, 15, false},
      {"one_symbol", {0, 0, 42, 0}, 15, false},
      {"equal", std::vector<uint32_t>(256, 10), 15, false},
      {"fibonacci_15", fibonacci, 15, true},
      {"fibonacci_7", std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7, true},
      {"doubling_7", doubling, 7, true},
      {"text_like", text, 15, false}};
}

class CodeLengths : public ::testing::TestWithParam<Case> {};

TEST_P(CodeLengths, AreCompleteWithinTheLimitAndShortest) {
  const Case& c = GetParam();
  const int n = static_cast<int>(c.frequency.size());
  std::vector<uint8_t> lengths(n);
  limited_code_lengths(c.frequency.data(), n, c.limit, lengths.data());
  double kraft = 0;
  uint64_t bits = 0;
  int used = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(lengths[i] == 0, c.frequency[i] == 0) << i;
    EXPECT_LE(lengths[i], c.limit) << i;
    if (lengths[i]) kraft += 1.0 / (1u << lengths[i]), ++used;
    bits += uint64_t{c.frequency[i]} * lengths[i];
  }
  if (used > 1) {
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "the code must be complete";
  }
  const uint64_t unlimited = unlimited_bits(c.frequency);
  if (c.binds) {
    EXPECT_GT(bits, unlimited);
  } else {
    EXPECT_EQ(bits, unlimited);
  }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, CodeLengths, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalCodes, FollowTheFormatsExample) {
  // The format's own example: lengths 3 3 3 3 3 2 4 4 give 010 011 100 101 110 00 1110 1111,
  // written first bit lowest.
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  const uint16_t expected[8] = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111};
  uint16_t codes[8];
  canonical_codes(lengths, 8, codes);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(codes[i], expected[i]) << i;
}

}  // namespace
