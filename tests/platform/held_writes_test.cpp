// A program that writes a file in small pieces, as the stub does, without the tool having told
// the desktop how large it will be: every byte reaches the file in order, positions asked on the
// way are where the program stands, and the space set aside ahead is given back at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

using HeldWrites = DriveFolderTest;

std::vector<char> pattern_of(size_t size) {
  std::vector<char> data(size);
  unsigned x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

std::vector<char> read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(HeldWrites, EveryByteLandsInOrderAndNoSpaceIsLeftAside) {
  struct Case {
    size_t size;
    size_t piece;
  };
  // Around the first held block, the 64 KiB blocks and the 1 MiB steps set aside ahead.
  const Case cases[] = {{0, 2048},       {2048, 2048},           {65536, 2048},
                        {65537, 2048},   {200000, 2048},         {1048576 + 777, 2048},
                        {3 << 20, 2048}, {(2 << 20) + 1, 65537}, {100000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
    const std::vector<char> data = pattern_of(c.size);
    HFILE file = _lcreat("C:\\out.bin", 0);
    ASSERT_NE(file, HFILE_ERROR);
    size_t done = 0, writes = 0;
    while (done < c.size) {
      const size_t n = std::min(c.piece, c.size - done);
      ASSERT_EQ(_lwrite(file, data.data() + done, static_cast<UINT>(n)), n);
      done += n;
      // Now and then the program asks where it stands, which it must be told exactly.
      if (++writes % 97 == 0) {
        ASSERT_EQ(_llseek(file, 0, FILE_CURRENT), static_cast<LONG>(done));
      }
    }
    // The stub's order: the time is set on the open file, then it is closed.
    FILETIME local{}, time{};
    ASSERT_TRUE(DosDateTimeToFileTime(0x5A21, 0x6000, &local));  // 2025-01-01 12:00
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &time));
    ASSERT_TRUE(
        SetFileTime(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), &time, &time, &time));
    ASSERT_EQ(_lclose(file), 0);
    EXPECT_TRUE(read_back(root / "out.bin") == data);
    struct stat st;
    ASSERT_EQ(stat((root / "out.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.size);
    // What was set aside past the end is given back; the file system's own rounding stays.
    EXPECT_LE(static_cast<long long>(st.st_blocks) * 512,
              static_cast<long long>(c.size) + 64 * 1024);
    // Giving space back does not move the time just set.
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2025);
    EXPECT_EQ(tm.tm_hour, 12);
  }
}

}  // namespace
