// zlib as the reference: raw deflate and inflate through its stream interface, and its CRC-32.
#include "tests/support/zlib_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

// Gives tests an independent reference for raw deflate data, in both directions, plus a CRC-32 and
// a file reader. A failure to compress is reported to the running test, whereas inflating puts its
// outcome in the returned ZlibInflated, so that damaged streams can be examined.
Bytes zlib_deflate_raw(const Bytes& data, int level, int strategy) {
  z_stream z{};
  // windowBits -15: a 32 KB window and no wrapper, the form ZIP entries carry.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
    ADD_FAILURE() << "deflateInit2 refused level " << level << " strategy " << strategy;
    return {};
  }
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&z, Z_FINISH);
  if (status != Z_STREAM_END) ADD_FAILURE() << "deflate did not finish: " << status;
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZlibInflated zlib_inflate_raw(const Bytes& stream) {
  ZlibInflated result;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    result.message = "inflateInit2 failed";
    return result;
  }
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  Bytef chunk[16384];
  for (;;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    int status = inflate(&z, Z_NO_FLUSH);
    // Output is kept before the status is examined, since the call that ends the stream or fails
    // may also have produced bytes.
    result.output.insert(result.output.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (status == Z_STREAM_END) {
      result.complete = true;
      break;
    }
    // No progress was possible and no input is left, so the stream is cut short.
    if (status == Z_BUF_ERROR && z.avail_in == 0) {
      result.message = "input ends before the final block does";
      break;
    }
    if (status != Z_OK) {
      result.message = z.msg ? z.msg : "inflate error";
      break;
    }
  }
  // Bytes after the final block are not counted: 100 given with 4 left over makes 96.
  result.input_used = stream.size() - z.avail_in;
  inflateEnd(&z);
  return result;
}

uint32_t zlib_crc32(const Bytes& data) {
  return static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
}

std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty vector, not nullopt.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}
