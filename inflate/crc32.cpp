// CRC-32 over the reflected polynomial: the one-byte table, and eight bytes per step in bulk.
#include "inflate/crc32.h"

#include "extract/extraction_state.h"

DWORD crc_table[256];

// crc_slices[k - 1][n] is the register after byte n and then k zero bytes: with them a step folds
// eight bytes with eight lookups, and gives exactly what eight one-byte steps give.
static DWORD crc_slices[7][256];

void build_crc_table() {
  for (DWORD n = 0; n < 256; n++) {
    DWORD value = 0;
    DWORD bits = n;
    for (int i = 0; i < 8; i++) {
      value = ((value ^ bits) & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
      bits >>= 1;
    }
    crc_table[n] = value;
  }
  for (DWORD n = 0; n < 256; n++) {
    DWORD value = crc_table[n];
    for (int k = 0; k < 7; k++) {
      value = crc_table[value & 0xFF] ^ (value >> 8);
      crc_slices[k][n] = value;
    }
  }
}

static inline DWORD load_little(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void crc_accumulate(const BYTE* data, DWORD length) {
  DWORD crc = extraction.running_crc;
  for (; length >= 8; data += 8, length -= 8) {
    DWORD low = crc ^ load_little(data);
    DWORD high = load_little(data + 4);
    crc = crc_slices[6][low & 0xFF] ^ crc_slices[5][(low >> 8) & 0xFF] ^
          crc_slices[4][(low >> 16) & 0xFF] ^ crc_slices[3][low >> 24] ^
          crc_slices[2][high & 0xFF] ^ crc_slices[1][(high >> 8) & 0xFF] ^
          crc_slices[0][(high >> 16) & 0xFF] ^ crc_table[high >> 24];
  }
  for (; length; data++, length--) crc = crc_step(crc, *data);
  extraction.running_crc = crc;
}
