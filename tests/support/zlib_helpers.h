// zlib run as a black box: the reference compressor, decompressor and CRC-32 of the decoder tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/stream_io.h"

// Raw DEFLATE, without a zlib or gzip wrapper, at `level` 0..9 and with one of zlib's
// strategies (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED).
Bytes zlib_deflate_raw(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY);

struct ZlibInflated {
  bool complete = false;  // the final block was reached without an error
  Bytes output;           // what zlib produced, also when it gave up
  size_t input_used = 0;  // input bytes up to the end of the final block
  std::string message;    // zlib's reason when it gave up
};

// Raw DEFLATE decoded by zlib; input after the final block is left unread.
ZlibInflated zlib_inflate_raw(const Bytes& stream);

uint32_t zlib_crc32(const Bytes& data);

// The whole of a file, or nothing when it is missing or unreadable.
std::optional<Bytes> read_file(const std::string& path);
