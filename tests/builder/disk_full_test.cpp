// A disk that fills up in the middle of an archive: the tool's writes are gathered into large
// blocks, and still the failing write is reported for its own file, with what fit kept.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>

#include "tests/builder/test_files.h"
#include "tests/support/random_bytes.h"

namespace {

// A tmpfs of its own, so that the disk that fills is small and holds nothing else.
struct SmallDisk {
  SmallDisk(const fs::path& folder, const std::string& size) : at(folder) {
    fs::create_directories(at);
    mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(at.c_str(), MNT_DETACH);
  }
  fs::path at;
  bool mounted;
};

TEST(DiskFull, TheFileInTheMiddleGetsTheWriteErrorAndKeepsWhatFit) {
  struct Case {
    const char* disk_size;
    size_t middle_size;
    size_t kept_more_than;
    const char* what;
  };
  // The tool tells the desktop each entry's declared size: its writes are held in 64 KiB blocks
  // and each is written by the write that fills it or reaches that size.
  const Case cases[] = {
      {"512k", 1u << 20, 64u << 10, "the disk runs out early in a large file"},
      {"1536k", 3u << 20, 64u << 10, "the disk runs out after many whole blocks"},
      // 383 pages are left for it: the disk runs out past the last whole 64 KiB block, in what
      // the close would write out if it were held to the close.
      {"1536k", 1534u << 10, 64u << 10, "the disk runs out in the last, partly filled block"},
      // 7 pages are left after the first file: the small file's writes are held to its end,
      // and the last of them finds the disk full.
      {"32k", 40u << 10, 16u << 10, "the disk runs out in a small file, held whole"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    fs::create_directories(work.path() / "src");
    const Bytes middle = random_bytes(c.middle_size, 9);
    write_bytes(work / "src/1-first.txt", text_bytes(std::string(3000, 'a')));
    write_bytes(work / "src/2-middle.bin", middle);
    write_bytes(work / "src/3-last.txt", text_bytes("last\n"));
    ASSERT_EQ(run_shell(sfxtool("build -o setup.exe src"), work.path()).exit_code, 0);

    SmallDisk disk(work.path() / "disk", c.disk_size);
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";
    const fs::path out = disk.at / "out";
    const CommandResult r =
        run_shell(sfxtool("extract setup.exe -d '" + out.string() + "'"), work.path());

    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("Error writing to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2-middle.bin.  Possible cause: disk full."), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes((out / "1-first.txt").string()), text_bytes(std::string(3000, 'a')));
    EXPECT_FALSE(fs::exists(out / "3-last.txt"));
    // The partial file is all that fit, byte for byte.
    const Bytes kept = read_bytes((out / "2-middle.bin").string());
    EXPECT_GT(kept.size(), c.kept_more_than);
    EXPECT_LT(kept.size(), middle.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), middle.begin())) << "the partial file differs";
  }
}

// A file's writes are held until they reach the size its entry declares. An entry that gives
// fewer bytes leaves some held past the stub's last write of the file; a disk that refuses them
// when the file's time is set, or when it is closed (a date that does not exist sets no time),
// must still give the stub's own message for that file, and stop the run there.
TEST(DiskFull, AFileShortOfItsDeclaredSizeGetsTheWriteErrorWhenItsHeldBytesAreRefused) {
  const struct {
    bool date_exists;
    const char* what;
  } cases[] = {
      {true, "refused when the file's time is set"},
      {false, "refused when the file is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    fs::create_directories(work.path() / "src");
    write_bytes(work / "src/1-first.txt", text_bytes(std::string(3000, 'a')));
    write_bytes(work / "src/2-short.bin", random_bytes(40u << 10, 5));
    write_bytes(work / "src/3-last.txt", text_bytes("last\n"));
    ASSERT_EQ(run_shell(sfxtool("build -o setup.exe src"), work.path()).exit_code, 0);
    // The local header declares one byte more than the data gives; without a date the stub
    // sets no time.
    Bytes exe = read_bytes(work / "setup.exe");
    const std::string name = "2-short.bin";
    auto at = std::search(exe.begin(), exe.end(), name.begin(), name.end());
    ASSERT_NE(at, exe.end());
    const size_t header = static_cast<size_t>(at - exe.begin()) - 30;
    ASSERT_EQ(std::string(exe.begin() + header, exe.begin() + header + 4), "PK\x03\x04");
    auto put = [&](size_t offset, uint32_t value, int bytes) {
      for (int i = 0; i < bytes; i++)
        exe[header + offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    const uint8_t* size = &exe[header + 22];
    put(22, (size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24) + 1, 4);
    if (!c.date_exists) put(12, 45u << 9 | 2u << 5 | 31u, 2);  // 31 February 2025
    write_bytes(work / "setup.exe", exe);

    SmallDisk disk(work.path() / "disk", "32k");
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";
    const fs::path out = disk.at / "out";
    const CommandResult r =
        run_shell(sfxtool("extract setup.exe -d '" + out.string() + "'"), work.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("2-short.bin.  Possible cause: disk full."), std::string::npos) << r.err;
    // The run's own close of the file is its only one.
    EXPECT_EQ(r.err.find("simulated desktop"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out / "3-last.txt"));
    const Bytes kept = read_bytes(out / "2-short.bin");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 40u << 10);
  }
}

}  // namespace
