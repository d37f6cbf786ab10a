// CRC-32 over the reflected polynomial: the one-byte table, eight bytes per step in bulk, and on
// 64-bit x86 hosts a carry-less multiply fold for long runs.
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

// Eight bytes at once: the register after eight one-byte steps.
static inline DWORD slice_step(DWORD crc, const BYTE* data) {
  DWORD low = crc ^ load_little(data);
  DWORD high = load_little(data + 4);
  return crc_slices[6][low & 0xFF] ^ crc_slices[5][(low >> 8) & 0xFF] ^
         crc_slices[4][(low >> 16) & 0xFF] ^ crc_slices[3][low >> 24] ^ crc_slices[2][high & 0xFF] ^
         crc_slices[1][(high >> 8) & 0xFF] ^ crc_slices[0][(high >> 16) & 0xFF] ^
         crc_table[high >> 24];
}

#if defined(__x86_64__) && !defined(_WIN32)
// Folding with carry-less multiplies: the register is XORed into the first bytes, 64 bytes are
// kept in four 128-bit lanes and each lane is multiplied forward by x^512 (mod the polynomial)
// as the next 64 bytes arrive; the lanes are then folded into one by x^128. What is left is a
// 16-byte value with the same remainder as everything folded, so the table's steps over those
// 16 bytes from a zero register give the register the table would have reached.
typedef long long Lane __attribute__((vector_size(16)));

__attribute__((target("pclmul,sse2"))) static inline Lane fold_lane(Lane lane, Lane k) {
  return __builtin_ia32_pclmulqdq128(lane, k, 0x00) ^ __builtin_ia32_pclmulqdq128(lane, k, 0x11);
}

static inline Lane load_lane(const BYTE* p) {
  Lane lane;
  __builtin_memcpy(&lane, p, sizeof lane);
  return lane;
}

// Folds the whole multiples of 16 bytes of at least 64; returns the bytes it took.
__attribute__((target("pclmul,sse2"))) static DWORD fold_multiply(DWORD* crc, const BYTE* data,
                                                                  DWORD length) {
  const Lane by_512 = {0x154442bd4LL, 0x1c6e41596LL};
  const Lane by_128 = {0x1751997d0LL, 0x0ccaa009eLL};
  Lane x0 = load_lane(data), x1 = load_lane(data + 16);
  Lane x2 = load_lane(data + 32), x3 = load_lane(data + 48);
  x0 ^= Lane{static_cast<long long>(*crc), 0};
  DWORD done = 64;
  for (; done + 64 <= length; done += 64) {
    x0 = fold_lane(x0, by_512) ^ load_lane(data + done);
    x1 = fold_lane(x1, by_512) ^ load_lane(data + done + 16);
    x2 = fold_lane(x2, by_512) ^ load_lane(data + done + 32);
    x3 = fold_lane(x3, by_512) ^ load_lane(data + done + 48);
  }
  Lane x = fold_lane(x0, by_128) ^ x1;
  x = fold_lane(x, by_128) ^ x2;
  x = fold_lane(x, by_128) ^ x3;
  for (; done + 16 <= length; done += 16) x = fold_lane(x, by_128) ^ load_lane(data + done);
  BYTE rest[16];
  __builtin_memcpy(rest, &x, sizeof rest);
  *crc = slice_step(slice_step(0, rest), rest + 8);
  return done;
}

static bool have_multiply() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}
#endif

void crc_accumulate(const BYTE* data, DWORD length) {
  DWORD crc = extraction.running_crc;
#if defined(__x86_64__) && !defined(_WIN32)
  if (length >= 64 && have_multiply()) {
    DWORD done = fold_multiply(&crc, data, length);
    data += done;
    length -= done;
  }
#endif
  for (; length >= 8; data += 8, length -= 8) crc = slice_step(crc, data);
  for (; length; data++, length--) crc = crc_step(crc, *data);
  extraction.running_crc = crc;
}
