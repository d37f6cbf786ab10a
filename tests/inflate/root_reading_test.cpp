// Which way the fast loop reads root tables, the table builder counts lengths and a dynamic block
// reads its code lengths and passes a full window on in this run: SFX_INFLATE_DIRECT_ROOTS=1 makes
// the whole suite take the stub's way on a host that would read a packed copy, count in pairs,
// hold the bits and flush from the window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "inflate/inflater.h"

namespace {

bool direct_roots_asked() {
  const char* v = std::getenv("SFX_INFLATE_DIRECT_ROOTS");
  return v && v[0] == '1';
}

#if defined(__x86_64__) && !defined(_WIN32)
// Set before any test runs, so that every case of the suite decodes the chosen way.
const bool chosen = [] {
  inflate_packed_roots = !direct_roots_asked();
  inflate_paired_counts = !direct_roots_asked();
  inflate_held_lengths = !direct_roots_asked();
  inflate_flush_from_window = !direct_roots_asked();
  return true;
}();

TEST(RootReading, FollowsTheEnvironment) {
  ASSERT_TRUE(chosen);
  EXPECT_EQ(inflate_packed_roots, !direct_roots_asked());
  EXPECT_EQ(inflate_paired_counts, !direct_roots_asked());
  EXPECT_EQ(inflate_held_lengths, !direct_roots_asked());
  EXPECT_EQ(inflate_flush_from_window, !direct_roots_asked());
}
#endif

}  // namespace
