// The process's surroundings as Wine answers them: environment variables, the Windows folder, the
// keyboard's state, starting another program, and characters under double-byte code pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"

namespace {

// Each test sets one part of the simulated surroundings through the desktop functions and reads it
// back through the Win32 call a program would use. Text calls are checked for their return value
// as well as their buffer, since that value is a length on success and a needed size when the
// buffer is too small. The fixture adds nothing to DesktopTest.
class ProcessTest : public DesktopTest {};

TEST_F(ProcessTest, EnvironmentVariablesAreFoundWithoutRegardToCase) {
  desktop::set_environment("TMP", "C:\\Temp");
  desktop::set_environment("Empty", "");
  char buffer[16] = "unchanged";
  EXPECT_EQ(GetEnvironmentVariableA("tmp", buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "C:\\Temp");
  // Too small: the size needed, its zero included.
  EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, 7), 8u);
  // A variable that is set but empty returns 0, just like the missing one below, so the return
  // value alone cannot tell them apart.
  EXPECT_EQ(GetEnvironmentVariableA("EMPTY", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetEnvironmentVariableA("TEMP", buffer, sizeof buffer), 0u);
  // Another spelling replaces the value instead of adding a second variable.
  desktop::set_environment("tmp", "D:\\");
  EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, sizeof buffer), 3u);
  desktop::clear_environment("Tmp");
  EXPECT_EQ(GetEnvironmentVariableA("TMP", buffer, sizeof buffer), 0u);
}

TEST_F(ProcessTest, TheWindowsFolderIsWhatTheTestSets) {
  char buffer[32];
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);  // one short: the size with the zero
  desktop::set_windows_folder("D:\\");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "D:\\");
}

TEST_F(ProcessTest, AHeldKeyHasItsTopBitSet) {
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  desktop::hold_key(VK_SHIFT);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
  // The result is a signed 16-bit number, so its top bit also makes it negative.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  desktop::hold_key(VK_SHIFT, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  desktop::hold_key(VK_SHIFT);
  desktop::reset();
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(ProcessTest, WinExecRecordsTheCommandAndGivesThePickedResult) {
  EXPECT_EQ(WinExec("C:\\Tarvex\\tarvex.exe \"Z:\\setup.exe\"", SW_SHOWNORMAL), 33u);
  // Applies to later launches only: the first keeps its 33. WinExec reports success with values
  // above 31, so 31 is the highest failure, and a failed launch is still recorded.
  desktop::set_launch_result(31);
  EXPECT_EQ(WinExec("missing.exe", SW_SHOW), 31u);
  ASSERT_EQ(desktop::launches().size(), 2u);
  EXPECT_EQ(desktop::launches()[0].command_line, "C:\\Tarvex\\tarvex.exe \"Z:\\setup.exe\"");
  EXPECT_EQ(desktop::launches()[0].show, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(desktop::launches()[0].result, 33u);
  EXPECT_EQ(desktop::launches()[1].result, 31u);
}

TEST_F(ProcessTest, CharNextAStepsOverDoubleByteCharactersOfTheCodePage) {
  struct Case {
    UINT code_page;
    unsigned char first, second;
    int step;
  };
  // The cases sit at the edges of the lead byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC in code page
  // 932. There 0x81 0x5C is one character, though 0x5C alone is a backslash; 1252 has no lead
  // bytes, so the same pair is stepped through singly.
  const Case cases[] = {
      {932, 0x81, 0x5C, 2}, {932, 0x9F, 0x41, 2}, {932, 0xA0, 0x41, 1},
      {932, 0xE0, 0x5C, 2}, {932, 0xFC, 0x2F, 2}, {932, 0xFD, 0x41, 1},
      {932, 0x80, 0x41, 1}, {932, 0x81, 0x00, 1},  // a lead byte at the end stands alone
      {932, 0x41, 0x00, 1}, {936, 0xFE, 0x5C, 2}, {1252, 0x81, 0x5C, 1},
  };
  for (const Case& c : cases) {
    desktop::set_code_page(c.code_page);
    const char text[] = {static_cast<char>(c.first), static_cast<char>(c.second), 0};
    EXPECT_EQ(CharNextA(text) - text, c.step) << c.code_page << " " << std::hex << int{c.first};
  }
  const char end[] = "";
  // At the terminating zero the pointer stays put, so a loop over text has to test for the zero
  // itself.
  EXPECT_EQ(CharNextA(end), end);
}

}  // namespace
