// The simulated desktop's local heap: a block freed and asked for again at the same size comes
// back filled exactly as a fresh one does, and a write past its end is still caught.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/win32.h"
#include "tests/support/desktop_fixture.h"

namespace {

std::vector<std::string> complaints;

void record(const std::string& complaint) {
  complaints.push_back(complaint);
}

bool all_are(const BYTE* block, SIZE_T bytes, BYTE value) {
  for (SIZE_T i = 0; i < bytes; i++) {
    if (block[i] != value) return false;
  }
  return true;
}

TEST(LocalHeap, ABlockAskedForAgainAtItsSizeComesBackAsAFreshOne) {
  // No block, the sizes of the decoder's tables up to the largest that is kept, and beyond.
  for (SIZE_T bytes : {0, 48, 80, 2064, 8208, 8224, 8225, 40000}) {
    SCOPED_TRACE(bytes);
    BYTE* used = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
    ASSERT_NE(used, nullptr);
    std::memset(used, 0x5A, bytes);
    LocalFree(used);

    BYTE* zeroed = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, bytes));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(all_are(zeroed, bytes, 0));
    std::memset(zeroed, 0x5A, bytes);
    LocalFree(zeroed);

    BYTE* plain = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(all_are(plain, bytes, 0xCD));
    plain[bytes] = 0;  // one byte past the end, inside the bytes the heap watches
    complaints.clear();
    desktop::set_reporter(record);
    LocalFree(plain);
    report_desktop_complaints_as_failures();
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("written past its end"), std::string::npos);
  }
}

}  // namespace

namespace {

// A block no 32-bit process could get is refused by both heaps, however it is asked for; a large
// block that can be had is zero where asked.
TEST(Heaps, BlocksBeyondAProcesssAddressSpaceAreRefused) {
  for (SIZE_T bytes : {SIZE_T{0x7FFE0000}, SIZE_T{0x80000000}, SIZE_T{0xF0000000}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(LocalAlloc(LMEM_ZEROINIT, bytes), nullptr);
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, bytes), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes), nullptr);
  }
  const SIZE_T large = 64 << 20;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, large);
  ASSERT_NE(block, nullptr);
  const BYTE* memory = static_cast<const BYTE*>(GlobalLock(block));
  EXPECT_TRUE(all_are(memory, large, 0));
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

}  // namespace
