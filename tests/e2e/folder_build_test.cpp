// Self-extractors that the tool deflates itself from folders, unzipped by the program under Wine:
// a file of several pieces (whose matches reach into the piece before, in blocks of every kind)
// comes out whole at the fastest level and at the default one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/archives.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/transcript.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Stretches of words, of noise and of one byte repeated in turn, each of another length.
std::string mixed_content(size_t size) {
  static const char* const words[] = {"piece ", "window ", "block ", "stream ", "match\r\n"};
  std::string out;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  while (out.size() < size) {
    const size_t stretch = 5000 + next() % 60000;
    const uint64_t kind = next() % 3;
    for (size_t i = 0; i < stretch && out.size() < size;) {
      if (kind == 0) {
        const std::string w = words[next() % 5];
        out += w;
        i += w.size();
      } else {
        out += static_cast<char>(kind == 1 ? next() >> 56 : 'z');
        ++i;
      }
    }
  }
  out.resize(size);
  return out;
}

class FolderBuild : public WineTest {};

TEST_F(FolderBuild, AFileOfSeveralPiecesUnzipsWholeAtEveryKindOfLevel) {
  const fs::path folder = WineSession::shared().work_dir() / "folder_build";
  fs::remove_all(folder);
  const std::string big = mixed_content(5 * 1024 * 1024 + 4321);
  write_file(folder / "tree" / "big.dat", big);
  write_file(folder / "tree" / "notes" / "read me.txt", "small\r\n");
  for (const char* level : {"1", "11"}) {
    SCOPED_TRACE(std::string("level ") + level);
    const fs::path program = folder / (std::string("L") + level + ".EXE");
    RunOptions options;
    options.timeout_seconds = 300;
    const RunResult built = run_program({SFXTOOL_PATH, "build", "-q", "--level", level, "-o",
                                         program.string(), (folder / "tree").string()},
                                        options);
    ASSERT_TRUE(built.succeeded()) << built.status_text() << built.errors;
    const fs::path out = folder / (std::string("out") + level);
    DriveResult r = drive(script({
        "start \"" + windows_path(program) + "\" -auto \"" + windows_path(out) + "\"",
        "wait-exit 120",
    }));
    ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
    EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
    EXPECT_TRUE(read_file(out / "big.dat") == big) << "big.dat did not come out as it went in";
    EXPECT_EQ(read_file(out / "notes" / "read me.txt"), "small\r\n");
  }
}

}  // namespace
}  // namespace e2e
