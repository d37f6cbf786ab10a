// The ZIP record layouts the builder reads and writes: signatures, sizes and field offsets.
#pragma once

#include <cstdint>

enum : uint32_t {
  SIG_LOCAL = 0x04034B50,
  SIG_CENTRAL = 0x02014B50,
  SIG_END = 0x06054B50,
  SIG_DESCRIPTOR = 0x08074B50,
  SIG_TEMPORARY_SPANNING = 0x30304B50,  // "PK00", which the stub's walk passes over
  SIG_ZIP64_END = 0x06064B50,
  SIG_ZIP64_LOCATOR = 0x07064B50,
};

enum : uint32_t {
  LOCAL_SIZE = 30,
  CENTRAL_SIZE = 46,
  END_SIZE = 22,
  ZIP64_LOCATOR_SIZE = 20,
  DESCRIPTOR_SIZE = 16,  // the signed form, the only one the stub can pass over
};

// Local file header fields, from the signature's first byte.
enum : uint32_t {
  LH_FLAGS = 6,
  LH_METHOD = 8,
  LH_TIME = 10,
  LH_CRC = 14,
  LH_COMPRESSED = 18,
  LH_UNCOMPRESSED = 22,
  LH_NAME_LENGTH = 26,
  LH_EXTRA_LENGTH = 28,
};

// Central directory header fields.
enum : uint32_t {
  CH_MADE_BY = 4,  // the version in the low byte, the system the entry was made on in the high
  CH_FLAGS = 8,
  CH_METHOD = 10,
  CH_CRC = 16,
  CH_COMPRESSED = 20,
  CH_UNCOMPRESSED = 24,
  CH_NAME_LENGTH = 28,
  CH_EXTRA_LENGTH = 30,
  CH_COMMENT_LENGTH = 32,
  CH_DISK = 34,
  CH_EXTERNAL_ATTRIBUTES = 38,  // made on Unix: the mode in the high 16 bits
  CH_LOCAL_OFFSET = 42,
};

// End of central directory record fields.
enum : uint32_t {
  ER_DISK = 4,
  ER_DIRECTORY_DISK = 6,
  ER_DISK_ENTRIES = 8,
  ER_ENTRIES = 10,
  ER_DIRECTORY_SIZE = 12,
  ER_DIRECTORY_OFFSET = 16,
  ER_COMMENT_LENGTH = 20,
};

enum : uint16_t {
  FLAG_ENCRYPTED = 0x1,
  FLAG_DESCRIPTOR = 0x8,
  FLAG_STRONG_ENCRYPTION = 0x40,
  FLAG_UTF8 = 0x800,  // the name and comment are UTF-8
  FLAG_MASKED_HEADERS = 0x2000,
};

enum : uint16_t {
  METHOD_STORED = 0,
  METHOD_DEFLATED = 8,
  METHOD_AES = 99,
  EXTRA_ZIP64 = 0x0001,
  EXTRA_UNICODE_PATH = 0x7075,  // version 1, CRC-32 of the header's name, the name in UTF-8
  EXTRA_CODE_PAGE = 0x5043,     // this tool's: the code page a self-extractor was made for
};

enum : uint8_t { MADE_ON_UNIX = 3 };

// The stub's name buffer takes 200 bytes and a terminator.
enum : uint32_t { MAX_ENTRY_NAME = 200, ENCRYPTION_HEADER_SIZE = 12 };
