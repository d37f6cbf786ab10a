// The traditional ZIP password scheme, on the writing side.
#pragma once

#include <cstdint>
#include <string>

#include "builder/byte_io.h"

enum { ENCRYPTION_HEADER_BYTES = 12 };

class TraditionalCipher {
 public:
  explicit TraditionalCipher(const std::string& password);
  void encrypt(uint8_t* data, size_t length);
  void decrypt(uint8_t* data, size_t length);

 private:
  void update(uint8_t plain);
  uint32_t keys_[3];
};

// The header that goes in front of an entry's encrypted data, before encryption: eleven bytes
// from the system's secure random source, so that no two entries start their key streams alike,
// and the check byte the extractor tests the password against.
Bytes encryption_header(uint8_t check_byte);
