// The traditional ZIP encryption's key schedule for tests, written from the format's description
// and kept apart from the program's own so that it checks it.
#pragma once

#include <cstdint>
#include <string>

struct TraditionalKeys {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;

  explicit TraditionalKeys(const std::string& password) {
    for (char c : password) update(static_cast<uint8_t>(c));
  }
  static uint32_t crc_step(uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc >> 1) ^ (0xEDB88320u & (0 - (crc & 1)));
    return crc;
  }
  void update(uint8_t plain) {
    k0 = crc_step(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crc_step(k2, static_cast<uint8_t>(k1 >> 24));
  }
  uint8_t stream_byte() const {
    const uint32_t t = (k2 | 2) & 0xFFFF;  // unsigned: the product overflows an int
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  uint8_t decrypt(uint8_t cipher) {
    const uint8_t plain = static_cast<uint8_t>(cipher ^ stream_byte());
    update(plain);
    return plain;
  }
};

// The last byte of an entry's 12-byte encryption header as `password` decrypts it: the byte that
// an extractor compares with the entry's check byte.
inline uint8_t decrypted_check_byte(const uint8_t* header, const std::string& password) {
  TraditionalKeys keys(password);
  uint8_t plain = 0;
  for (int i = 0; i < 12; i++) plain = keys.decrypt(header[i]);
  return plain;
}
