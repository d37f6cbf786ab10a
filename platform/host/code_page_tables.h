// The code page tables that platform/host/make_code_page_tables.py writes at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace code_page_tables {

struct Page {
  unsigned number;
  uint16_t default_character;   // what a byte or pair without a character reads as
  const uint16_t* bytes;        // 256 entries; 0 for a lead byte or a byte without a character
  const uint8_t* row_of;        // double-byte pages: 256 entries, a lead byte's row + 1, else 0
  const uint16_t (*rows)[256];  // a lead byte's row by trail byte; 0: no character
};

extern const Page pages[];
extern const size_t page_count;
// (small, capital) for every character of the Basic Multilingual Plane beyond ASCII that has one
extern const uint16_t capitals[][2];
extern const size_t capitals_count;
// (character, pair) of code page 950 where Windows writes the later of two pairs
extern const uint16_t preferred[][2];
extern const size_t preferred_count;

}  // namespace code_page_tables
