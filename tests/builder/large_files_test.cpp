// Files longer than one piece: deflated by several workers into one stream, stored when that does
// not pay, encrypted behind a check byte that needs the whole file's CRC, and the same output
// whatever the number of workers.
#include <gtest/gtest.h>

#include <random>

#include "builder/deflate_piece.h"
#include "builder/file_io.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "tests/builder/test_files.h"

namespace {

// Text with runs of noise between, so that a piece holds blocks of every kind.
Bytes mixed_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = (i / 40000) % 3 == 2
                  ? static_cast<uint8_t>(rng())
                  : static_cast<uint8_t>("lorem ipsum dolor sit amet\n"[rng() % 27]);
  return data;
}

Bytes noise(size_t size) {
  std::mt19937 rng(3);
  Bytes data(size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// A tree of one file of several pieces and an odd end, one of noise as long, and small ones.
void make_tree(const fs::path& src) {
  fs::create_directories(src / "docs");
  write_bytes((src / "big.bin").string(), mixed_bytes(3 * DEFLATE_PIECE_SIZE + 12345, 1));
  write_bytes((src / "noise.bin").string(), noise(2 * DEFLATE_PIECE_SIZE + 7));
  for (int i = 0; i < 20; ++i)
    write_bytes((src / "docs" / ("f" + std::to_string(i) + ".txt")).string(),
                mixed_bytes(1000 + 5000 * static_cast<size_t>(i), 10 + i));
}

uint16_t method_of(const IntakeArchive& a, const std::string& name) {
  for (const IntakeEntry& e : a.entries)
    if (e.name == name) return e.method;
  ADD_FAILURE() << "no entry " << name;
  return 0xFFFF;
}

TEST(LargeFiles, TheOutputIsTheSameWhateverTheNumberOfWorkersAndExtractsWhole) {
  TempDir dir;
  make_tree(dir.path() / "src");
  for (const char* level : {"1", "11", "12"}) {
    SCOPED_TRACE(level);
    const std::string options = std::string(" --level ") + level + " src";
    const CommandResult one = run_shell(sfxtool("build -o one.exe -j 1" + options), dir.path());
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const CommandResult eight = run_shell(sfxtool("build -o eight.exe -j 8" + options), dir.path());
    ASSERT_EQ(eight.exit_code, 0) << eight.err;
    ASSERT_EQ(read_bytes(dir / "one.exe"), read_bytes(dir / "eight.exe"));

    const InputFile file(dir / "eight.exe", "self-extractor");
    FileView view(file);
    const IntakeArchive a = take_in_zip(view);
    EXPECT_EQ(method_of(a, "big.bin"), METHOD_DEFLATED);
    EXPECT_EQ(method_of(a, "noise.bin"), METHOD_STORED) << "deflating it made it no smaller";
    fs::remove_all(dir.path() / "out");
    const CommandResult x = run_shell(sfxtool("extract -d out eight.exe"), dir.path());
    ASSERT_EQ(x.exit_code, 0) << x.err;
    const CommandResult diff = run_shell("diff -r src out", dir.path());
    EXPECT_EQ(diff.exit_code, 0) << diff.out;
    if (have_tool("unzip")) {
      EXPECT_EQ(run_shell("unzip -tq eight.exe", dir.path()).exit_code, 0);
    }
  }
}

TEST(LargeFiles, AnEncryptedFileOfSeveralPiecesOpensWithItsPassword) {
  TempDir dir;
  make_tree(dir.path() / "src");
  const CommandResult built = run_shell(sfxtool("build -o p.exe --password pw src"), dir.path());
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const CommandResult tested = run_shell(sfxtool("test --password pw p.exe"), dir.path());
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  if (have_tool("unzip")) {
    fs::create_directories(dir.path() / "u");
    EXPECT_EQ(run_shell("unzip -q -P pw ../p.exe", dir.path() / "u").exit_code, 0);
    EXPECT_EQ(run_shell("diff -r src u", dir.path()).exit_code, 0);
  }
}

}  // namespace
