// The registry as RegQueryValueA reads it: keys found without regard to case, the default value,
// and the size rules of the real call (what Wine answers for the same keys).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"

namespace {

class RegistryTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    desktop::set_registry_value(HKEY_CLASSES_ROOT, "tarvex\\shell\\open\\command", "hello");
    desktop::set_registry_key(HKEY_CLASSES_ROOT, "bare");
  }
};

struct Query {
  const char* sub_key;
  LONG buffer_size;
  LONG result;
  LONG size_after;   // what the call leaves in the size
  const char* text;  // what the buffer holds afterwards; null: untouched
};

TEST_F(RegistryTest, ReadsDefaultValuesWithTheSizeRulesOfWindows) {
  const Query cases[] = {
      {"tarvex\\shell\\open\\command", 261, ERROR_SUCCESS, 6, "hello"},
      {"TARVEX\\Shell\\Open\\Command", 261, ERROR_SUCCESS, 6, "hello"},
      {"tarvex\\shell\\open\\command\\", 261, ERROR_SUCCESS, 6, "hello"},
      {"tarvex\\shell\\open\\command", 6, ERROR_SUCCESS, 6, "hello"},
      // One byte short: the size needed comes back and the buffer is left alone.
      {"tarvex\\shell\\open\\command", 5, ERROR_MORE_DATA, 6, nullptr},
      {"tarvex\\shell\\open\\command", 0, ERROR_MORE_DATA, 6, nullptr},
      // The parents made with the key, and a key of its own, have no value: they read as empty.
      {"tarvex\\shell", 261, ERROR_SUCCESS, 1, ""},
      {"bare", 261, ERROR_SUCCESS, 1, ""},
      {"", 261, ERROR_SUCCESS, 1, ""},
      // A missing key leaves size and buffer as they were.
      {"bare\\child", 261, ERROR_FILE_NOT_FOUND, 261, nullptr},
      {"tarvex\\shell\\edit\\command", 261, ERROR_FILE_NOT_FOUND, 261, nullptr},
  };
  for (const Query& c : cases) {
    char buffer[261];
    std::memset(buffer, 'Z', sizeof buffer);
    LONG size = c.buffer_size;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, c.sub_key, buffer, &size), c.result) << c.sub_key;
    EXPECT_EQ(size, c.size_after) << c.sub_key;
    if (c.text) {
      EXPECT_STREQ(buffer, c.text) << c.sub_key;
    } else {
      EXPECT_EQ(buffer[0], 'Z') << c.sub_key;
    }
  }
}

TEST_F(RegistryTest, AsksTheSizeWithoutABufferAndRefusesABufferWithoutASize) {
  LONG size = 0;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "tarvex\\shell\\open\\command", nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 6);
  char buffer[8];
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "tarvex\\shell\\open\\command", buffer, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, KeysBelongToTheirRootAndGoWithTheirParents) {
  char buffer[16];
  LONG size = sizeof buffer;
  EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "tarvex\\shell\\open\\command", buffer, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueA(reinterpret_cast<HKEY>(0x1234), "bare", buffer, &size),
            ERROR_INVALID_HANDLE);

  desktop::remove_registry_key(HKEY_CLASSES_ROOT, "Tarvex\\Shell");
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "tarvex\\shell\\open\\command", buffer, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "tarvex", buffer, &size), ERROR_SUCCESS);

  desktop::reset();
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "bare", buffer, &size), ERROR_FILE_NOT_FOUND);
}

}  // namespace
