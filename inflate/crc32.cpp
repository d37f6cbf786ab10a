// CRC-32 over the reflected polynomial, one table lookup per byte.
#include "inflate/crc32.h"

#include "extract/extraction_state.h"

DWORD crc_table[256];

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
}

void crc_accumulate(const BYTE* data, DWORD length) {
  DWORD crc = extraction.running_crc;
  for (DWORD i = 0; i < length; i++) crc = crc_step(crc, data[i]);
  extraction.running_crc = crc;
}
