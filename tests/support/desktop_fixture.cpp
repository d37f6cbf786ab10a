// The desktop fixture: fresh desktop per test, complaints as failures, no scripted box left over.
#include "tests/support/desktop_fixture.h"

#include <cstdlib>

namespace {

// Ties a simulated desktop to the life of each test: fail_test is installed as its reporter before
// the first reset, and teardown checks for unused scripted boxes and browses before it resets
// again.
void fail_test(const std::string& complaint) {
  ADD_FAILURE() << complaint;
}

}  // namespace

void report_desktop_complaints_as_failures() {
  desktop::set_reporter(fail_test);
}

void DesktopTest::SetUp() {
  report_desktop_complaints_as_failures();
  desktop::reset();
}

void DesktopTest::TearDown() {
  EXPECT_EQ(desktop::boxes_pending(), 0u) << "scripted message boxes never shown";
  EXPECT_EQ(desktop::browses_pending(), 0u) << "scripted folder browses never shown";
  desktop::reset();
}

void DriveFolderTest::SetUp() {
  DesktopTest::SetUp();
  // mkdtemp writes the folder's name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/desktop-drive-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root = pattern;
  desktop::map_drive('C', root.string());
}

void DriveFolderTest::TearDown() {
  std::filesystem::remove_all(root);
  DesktopTest::TearDown();
}
