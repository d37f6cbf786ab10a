// Writes hand-made DEFLATE streams bit by bit, including deliberately broken ones.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/stream_io.h"

// A Huffman code as RFC 1951 writes it down: `bits` read most significant bit first.
struct HuffmanCode {
  uint32_t bits = 0;
  int length = 0;  // 0: the symbol has no code
};

// Canonical codes for the given code lengths (RFC 1951, 3.2.2). Lengths that over-subscribe the
// code space still get codes, so that broken sets can be written; they just overlap.
inline std::vector<HuffmanCode> canonical_codes(const std::vector<int>& lengths) {
  int longest = 0;
  for (int length : lengths) longest = length > longest ? length : longest;
  std::vector<uint32_t> count(longest + 1, 0);
  for (int length : lengths) {
    if (length) count[length]++;
  }
  std::vector<uint32_t> next(longest + 2, 0);
  uint32_t code = 0;
  for (int bits = 1; bits <= longest; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<HuffmanCode> codes(lengths.size());
  for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
    int length = lengths[symbol];
    if (length) codes[symbol] = HuffmanCode{next[length]++, length};
  }
  return codes;
}

// The codes of one alphabet, made from its code lengths, indexed by symbol.
struct Codebook {
  std::vector<int> lengths;
  std::vector<HuffmanCode> codes;

  explicit Codebook(std::vector<int> code_lengths)
      : lengths(std::move(code_lengths)), codes(canonical_codes(lengths)) {}

  // `size` symbols, all without a code except those listed.
  static Codebook sparse(size_t size, const std::vector<std::pair<int, int>>& symbol_lengths) {
    std::vector<int> lengths(size, 0);
    for (auto [symbol, length] : symbol_lengths) lengths.at(symbol) = length;
    return Codebook(lengths);
  }

  // The fixed literal/length code of block type 1, symbols 0 to 287.
  static const Codebook& fixed_literals() {
    static const Codebook book = [] {
      std::vector<int> lengths(288);
      for (int s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      return Codebook(lengths);
    }();
    return book;
  }

  // The fixed distance code: five-bit codes, including 30 and 31, which may not occur.
  static const Codebook& fixed_distances() {
    static const Codebook book(std::vector<int>(32, 5));
    return book;
  }
};

// A length or distance as a symbol of its alphabet plus extra bits.
struct CodedValue {
  int symbol;
  int extra_count;
  uint32_t extra;
};

inline CodedValue code_for_length(int length) {
  static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  assert(length >= 3 && length <= 258);
  int i = 28;
  while (base[i] > length) i--;
  return CodedValue{257 + i, extra[i], static_cast<uint32_t>(length - base[i])};
}

inline CodedValue code_for_distance(int distance) {
  static const int base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  assert(distance >= 1 && distance <= 32768);
  int i = 29;
  while (base[i] > distance) i--;
  int extra = i < 4 ? 0 : i / 2 - 1;
  return CodedValue{i, extra, static_cast<uint32_t>(distance - base[i])};
}

// One step of the run-length coded lengths of a dynamic header: a code-length symbol 0 to 18
// and, for 16, 17 and 18, the value of its extra bits (2, 3 and 7 of them).
struct LengthStep {
  int symbol;
  uint32_t extra = 0;
};

// Everything a dynamic block header says, as it is sent; nothing is checked, so any field can be
// made wrong on purpose.
struct DynamicHeader {
  int nl = 257;                               // literal/length lengths, sent as nl - 257 in 5 bits
  int nd = 1;                                 // distance lengths, sent as nd - 1 in 5 bits
  int nc = 19;                                // code-length lengths sent, as nc - 4 in 4 bits
  std::array<int, 19> code_length_lengths{};  // by code-length symbol, each 0 to 7
  std::vector<LengthStep> steps;
};

class BitWriter {
 public:
  // `count` bits of `value`, least significant first: how header fields and extra bits go.
  BitWriter& bits(uint32_t value, int count) {
    for (int i = 0; i < count; i++) put((value >> i) & 1);
    return *this;
  }

  // A Huffman code goes most significant bit first.
  BitWriter& code(uint32_t code_bits, int length) {
    for (int i = length - 1; i >= 0; i--) put((code_bits >> i) & 1);
    return *this;
  }
  BitWriter& code(const HuffmanCode& c) {
    assert(c.length > 0 && "symbol without a code");
    return code(c.bits, c.length);
  }

  // BFINAL, then BTYPE (0 stored, 1 fixed, 2 dynamic, 3 reserved).
  BitWriter& block_header(bool last, int type) { return bits(last, 1).bits(type, 2); }

  // Zero bits up to the next byte boundary.
  BitWriter& align() {
    while (bit_total_ % 8) put(0);
    return *this;
  }

  BitWriter& byte(uint8_t b) { return bits(b, 8); }
  BitWriter& raw(const Bytes& data) {
    for (uint8_t b : data) byte(b);
    return *this;
  }

  // Header, padding, LEN and NLEN of a stored block, the complement given freely.
  BitWriter& stored_header(bool last, uint16_t length, uint16_t complement) {
    return block_header(last, 0).align().bits(length, 16).bits(complement, 16);
  }
  BitWriter& stored_block(bool last, const Bytes& data) {
    assert(data.size() <= 0xFFFF);
    uint16_t length = static_cast<uint16_t>(data.size());
    return stored_header(last, length, static_cast<uint16_t>(~length)).raw(data);
  }

  // Symbols of a code: literals and the end of block directly, lengths and distances as their
  // symbol followed by the extra bits.
  BitWriter& symbol(const Codebook& book, int s) { return code(book.codes.at(s)); }
  BitWriter& literals(const Codebook& book, const std::string& text) {
    for (unsigned char c : text) symbol(book, c);
    return *this;
  }
  BitWriter& end_of_block(const Codebook& book) { return symbol(book, 256); }
  BitWriter& length(const Codebook& book, int length) {
    CodedValue v = code_for_length(length);
    return symbol(book, v.symbol).bits(v.extra, v.extra_count);
  }
  BitWriter& distance(const Codebook& book, int distance) {
    CodedValue v = code_for_distance(distance);
    return symbol(book, v.symbol).bits(v.extra, v.extra_count);
  }
  BitWriter& match(const Codebook& literal_book, const Codebook& distance_book, int len, int dist) {
    return length(literal_book, len).distance(distance_book, dist);
  }

  // The same through the fixed codes.
  BitWriter& fixed_literals(const std::string& text) {
    return literals(Codebook::fixed_literals(), text);
  }
  BitWriter& fixed_match(int len, int dist) {
    return match(Codebook::fixed_literals(), Codebook::fixed_distances(), len, dist);
  }
  BitWriter& fixed_end() { return end_of_block(Codebook::fixed_literals()); }

  // A dynamic block header exactly as described, broken or not.
  BitWriter& dynamic_header(bool last, const DynamicHeader& h) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    block_header(last, 2).bits(h.nl - 257, 5).bits(h.nd - 1, 5).bits(h.nc - 4, 4);
    for (int j = 0; j < h.nc; j++) bits(h.code_length_lengths[order[j]], 3);
    Codebook length_code(
        std::vector<int>(h.code_length_lengths.begin(), h.code_length_lengths.end()));
    for (const LengthStep& step : h.steps) {
      symbol(length_code, step.symbol);
      if (step.symbol == 16) bits(step.extra, 2);
      if (step.symbol == 17) bits(step.extra, 3);
      if (step.symbol == 18) bits(step.extra, 7);
    }
    return *this;
  }

  // A dynamic block header that sends the lengths of the two codes as they are, nl and nd being
  // their sizes. Runs of zeros go as 17 and 18, other lengths one by one, all through a fixed,
  // complete code-length code.
  BitWriter& dynamic_header(bool last, const Codebook& literal_book,
                            const Codebook& distance_book) {
    return dynamic_header(last, plain_header(literal_book.lengths, distance_book.lengths));
  }

  static DynamicHeader plain_header(const std::vector<int>& literal_lengths,
                                    const std::vector<int>& distance_lengths) {
    DynamicHeader h;
    h.nl = static_cast<int>(literal_lengths.size());
    h.nd = static_cast<int>(distance_lengths.size());
    // Thirteen four-bit and six five-bit codes fill the code space exactly.
    h.code_length_lengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 4, 4};
    std::vector<int> all = literal_lengths;
    all.insert(all.end(), distance_lengths.begin(), distance_lengths.end());
    for (size_t i = 0; i < all.size();) {
      size_t run = 0;
      while (i + run < all.size() && all[i + run] == 0 && run < 138) run++;
      if (run >= 11) {
        h.steps.push_back({18, static_cast<uint32_t>(run - 11)});
      } else if (run >= 3) {
        h.steps.push_back({17, static_cast<uint32_t>(run - 3)});
      } else {
        h.steps.push_back({all[i], 0});
        run = 1;
      }
      i += run;
    }
    return h;
  }

  size_t bit_size() const { return bit_total_; }

  // The stream so far; a last partial byte is padded with zero bits.
  const Bytes& bytes() const { return bytes_; }

 private:
  void put(uint32_t bit) {
    if (bit_total_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(1u << (bit_total_ % 8));
    bit_total_++;
  }

  Bytes bytes_;
  size_t bit_total_ = 0;
};
