// sfxtool extract against a folder of the target that another thread keeps swapping with a
// symbolic link to a folder outside it: whatever the timing, nothing lands outside the target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <atomic>
#include <string>
#include <thread>

#include "tests/builder/test_files.h"

namespace {

// Exchanges two names as fast as the system takes it until told to stop; counts the exchanges.
class Swapper {
 public:
  Swapper(const fs::path& a, const fs::path& b)
      : thread_([this, a, b] {
          while (!stop_.load(std::memory_order_relaxed)) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) swaps_++;
          }
        }) {}
  ~Swapper() { finish(); }
  long finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return swaps_;
  }

 private:
  std::atomic<bool> stop_{false};
  long swaps_ = 0;
  std::thread thread_;
};

size_t files_below(const fs::path& folder) {
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink()) count++;
  return count;
}

// The package's folders lie below sub/, the one that is swapped, and beside it; every run starts
// with sub/ made and the link beside it in the target, so that the exchange works from the
// first file on and leaves each of the two names inside the target.
TEST(LinkSwap, NothingIsWrittenOutsideTheTargetWhateverTheTiming) {
  TempDir dir;
  const char* const folders[] = {"sub", "sub/deep", "sub/deep/deeper", "other"};
  size_t files = 0;
  for (const char* folder : folders) {
    fs::create_directories(dir.path() / "src" / folder);
    for (int i = 0; i < 12; i++, files++)
      write_bytes(dir / ("src/" + std::string(folder) + "/f" + std::to_string(i) + ".txt"),
                  text_bytes(std::string(200 + i, 'x')));
  }
  const CommandResult built = run_shell(sfxtool("build -o setup.exe src"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const fs::path out = dir.path() / "out", victim = dir.path() / "victim";
  fs::create_directories(victim);

  // Both ways of walking a path: in one call where the kernel offers it, and name by name.
  const char* const walks[] = {"", "SFX_DESKTOP_NO_OPENAT2=1 "};
  long swaps = 0;
  for (int run = 0; run < 40; run++) {
    SCOPED_TRACE(run);
    fs::remove_all(out);
    fs::create_directories(out / "sub");
    fs::create_directory_symlink("../victim", out / "slot");
    Swapper swapper(out / "sub", out / "slot");
    const CommandResult r =
        run_shell(walks[run % 2] + sfxtool("extract setup.exe -d out"), dir.path());
    swaps += swapper.finish();
    if (!fs::is_empty(victim)) {
      // Each run is judged on its own: the folder is emptied for the next.
      ADD_FAILURE() << "written through the link; exit " << r.exit_code << "\n" << r.err;
      fs::remove_all(victim);
      fs::create_directories(victim);
      continue;
    }
    if (r.exit_code == 0) {
      // Every file is in the target: sub/'s in the folder, under whichever name it ended.
      EXPECT_EQ(files_below(out), files) << r.out;
    } else {
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.err.find("stopped at '" + (out / "sub").string() +
                           "', a symbolic link: nothing is written through links"),
                std::string::npos)
          << r.err;
    }
  }
  EXPECT_GT(swaps, 0);
}

}  // namespace
