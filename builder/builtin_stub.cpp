// The built-in stub: the bytes the build step put into the program, and comparisons with them.
#include "builder/builtin_stub.h"

#include <zlib.h>

#include <cstdio>

#include "builder/file_io.h"
#include "builder/tool_error.h"

// Generated from the stub by cmake/embed_bytes.cmake.
extern const unsigned char builtin_stub_image[];
extern const size_t builtin_stub_image_size;

const Bytes& builtin_stub() {
  static const Bytes stub(builtin_stub_image, builtin_stub_image + builtin_stub_image_size);
  return stub;
}

Bytes stub_to_start_from(const std::string& path) {
  if (!path.empty()) return read_whole_file(path, "stub");
  if (builtin_stub().empty())
    throw ToolError("this sfxtool was built without a stub of its own: give --stub FILE");
  return builtin_stub();
}

StubIdentity identify_stub(const Bytes& stub) {
  StubIdentity id;
  id.size = stub.size();
  id.crc = static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), stub.data(), stub.size()));
  id.builtin = !stub.empty() && stub == builtin_stub();
  return id;
}

std::string stub_size_and_crc(const StubIdentity& stub) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08x", stub.crc);
  return std::to_string(stub.size) + " bytes, CRC-32 " + crc;
}
