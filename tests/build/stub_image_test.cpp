// The built stub itself: a PE32 i386 GUI program, within its size budget, holding the
// configuration marker once and none of the ZIP record signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "startup/stub_config.h"

namespace {

std::vector<uint8_t> read_stub() {
  std::ifstream in(SFX_STUB_PATH, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

size_t occurrences(const std::vector<uint8_t>& b, const std::string& pattern) {
  size_t n = 0;
  for (size_t i = 0; i + pattern.size() <= b.size(); i++) {
    if (std::memcmp(b.data() + i, pattern.data(), pattern.size()) == 0) n++;
  }
  return n;
}

TEST(StubImage, IsAPe32I386GuiProgram) {
  std::vector<uint8_t> stub = read_stub();
  ASSERT_GT(stub.size(), 1024u) << SFX_STUB_PATH;
  EXPECT_EQ(stub[0], 'M');
  EXPECT_EQ(stub[1], 'Z');
  uint32_t pe = get32(stub, 60);
  ASSERT_LT(pe + PE_HEADERS_BEFORE_SECTIONS, stub.size());
  EXPECT_EQ(std::memcmp(stub.data() + pe, "PE\0\0", 4), 0);
  EXPECT_EQ(get16(stub, pe + 4), 0x014C);   // i386
  EXPECT_EQ(get16(stub, pe + 20), 224);     // the PE32 optional header's size
  EXPECT_EQ(get16(stub, pe + 24), 0x010B);  // PE32, not PE32+
  EXPECT_EQ(get16(stub, pe + 24 + 68), 2);  // the Windows GUI subsystem
  EXPECT_EQ(stub.size() % SFX_FILE_ALIGNMENT, 0u);
}

TEST(StubImage, StaysWithinItsSizeBudget) {
  std::vector<uint8_t> stub = read_stub();
  // Every self-extractor carries the stub, so its size is held to a budget.
  EXPECT_LE(stub.size(), 28672u);
  std::printf("stub size: %zu bytes\n", stub.size());
}

TEST(StubImage, HoldsNoRecordSignatureAndTheMarkerOnce) {
  std::vector<uint8_t> stub = read_stub();
  const char* signatures[] = {"PK\3\4", "PK\1\2", "PK\5\6", "PK00", "PK\7\x08"};
  for (const char* s : signatures) EXPECT_EQ(occurrences(stub, std::string(s, 4)), 0u) << s + 2;
  EXPECT_EQ(occurrences(stub, std::string(STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE)), 1u);
}

}  // namespace
