// Which way the fast loop reads root tables in this run: SFX_INFLATE_DIRECT_ROOTS=1 makes the
// whole suite take the stub's way on a host that would read a packed copy.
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
  return true;
}();

TEST(RootReading, FollowsTheEnvironment) {
  ASSERT_TRUE(chosen);
  EXPECT_EQ(inflate_packed_roots, !direct_roots_asked());
}
#endif

}  // namespace
