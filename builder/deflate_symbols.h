// The deflate format's alphabets: lengths and distances as symbols and extra bits, and the order
// in which a block header gives its code-length code.
#pragma once

#include <cstdint>

const int LITLEN_SYMBOLS = 286;  // 0-255 literals, 256 the block's end, 257-285 lengths
const int DISTANCE_SYMBOLS = 30;
const int CODE_LENGTH_SYMBOLS = 19;
const int END_OF_BLOCK = 256;

inline constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t DISTANCE_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// The extra bits after a literal/length symbol (none after literals and the block's end).
inline unsigned litlen_extra(int symbol) {
  return symbol > 256 ? LENGTH_EXTRA[symbol - 257] : 0;
}

struct SymbolTables {
  uint8_t length[259];  // symbol less 257, by length
  uint8_t near[513];    // by distance up to 512
  uint8_t far[256];     // by (distance - 1) / 128 beyond
};

constexpr SymbolTables make_symbol_tables() {
  SymbolTables t{};
  for (int s = 0; s < 29; ++s)
    for (int l = LENGTH_BASE[s]; l < LENGTH_BASE[s] + (1 << LENGTH_EXTRA[s]) && l <= 258; ++l)
      t.length[l] = static_cast<uint8_t>(s);
  // 258 has a symbol of its own, though 227 + 31 reaches it too.
  t.length[258] = 28;
  for (int s = 0; s < 30; ++s)
    for (int d = DISTANCE_BASE[s]; d < DISTANCE_BASE[s] + (1 << DISTANCE_EXTRA[s]); ++d) {
      if (d <= 512)
        t.near[d] = static_cast<uint8_t>(s);
      else
        t.far[(d - 1) >> 7] = static_cast<uint8_t>(s);
    }
  return t;
}

inline constexpr SymbolTables SYMBOL_TABLES = make_symbol_tables();

// The symbol (257-285) of a match length, 3-258.
inline int length_symbol(unsigned length) {
  return 257 + SYMBOL_TABLES.length[length];
}

// The symbol (0-29) of a distance, 1-32768.
inline int distance_symbol(unsigned distance) {
  return distance <= 512 ? SYMBOL_TABLES.near[distance] : SYMBOL_TABLES.far[(distance - 1) >> 7];
}
