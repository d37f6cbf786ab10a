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
    const char* what;
  };
  const Case cases[] = {
      {"512k", 1u << 20, "no room to set space aside past the first block: every write is direct"},
      {"1536k", 3u << 20, "a first step of space is set aside and held, then the disk runs out"},
      // 383 pages are left for it: the disk runs out past the last whole 64 KiB block, in what
      // the close would write out if nothing had been set aside.
      {"1536k", 1534u << 10, "the disk runs out in the last, partly filled block"},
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
    // The partial file is all that fit, byte for byte, and more than one gathered block.
    const Bytes kept = read_bytes((out / "2-middle.bin").string());
    EXPECT_GT(kept.size(), 64u * 1024);
    EXPECT_LT(kept.size(), middle.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), middle.begin())) << "the partial file differs";
  }
}

}  // namespace
