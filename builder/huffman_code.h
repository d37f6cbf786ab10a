// Prefix codes for deflate blocks: the shortest lengths within a limit, and the canonical codes
// they give.
#pragma once

#include <cstdint>

// The code lengths (at most `limit`, 0 for symbols that never occur) that make the `frequency`
// of `n` symbols shortest, found by package-merge. A single occurring symbol gets length 1. `n`
// is at most 320 and 2^limit at least the symbols that occur.
void limited_code_lengths(const uint32_t* frequency, int n, int limit, uint8_t* lengths);

// The canonical codes of the lengths, bit-reversed, as deflate writes them (first bit lowest).
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes);
