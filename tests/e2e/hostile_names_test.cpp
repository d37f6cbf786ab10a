// The real stub under Wine on names that would not be files as written: device names and names
// with characters Windows refuses are passed over, empty components are dropped, a folder entry's
// data is never walked into. The names are put into a finished self-extractor after the build
// (which refuses them), where the stub's CRC does not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sfx_image.h"
#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

void replace_all(std::vector<unsigned char>& bytes, const std::string& from, const std::string& to,
                 size_t expected) {
  size_t changed = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end(); ++changed)
    std::copy(to.begin(), to.end(), at);
  ASSERT_EQ(changed, expected) << from;
}

using HostileNames = WineTest;

TEST_F(HostileNames, TheStubExtractsOnlyWhatTheNamesMeanOnWindows) {
  const fs::path folder = WineSession::shared().work_dir() / "hostile";
  fs::remove_all(folder);
  const fs::path src = folder / "src";
  for (const char* name : {"a__b.txt", "QQQ", "nuq.txt", "dev/AUQ/x.txt", "kept.txt",
                           "colonXevil.txt", "starX", "whatX.txt"}) {
    fs::create_directories((src / name).parent_path());
    std::ofstream(src / name, std::ios::binary) << "a file";
  }
  fs::create_directories(src / "Xabs");
  const fs::path out = folder / "out";
  const fs::path built = folder / "setup.exe";
  RunResult made = run_program({SFXTOOL_PATH, "build", "-o", built.string(), "--auto", "--folder",
                                windows_path(out), src.string()});
  ASSERT_TRUE(made.succeeded()) << made.errors;

  std::ifstream in(built, std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  in.close();
  // Each name is in its local and its central header.
  replace_all(bytes, "a__b.txt", "a//b.txt", 2);
  replace_all(bytes, "QQQ", "CON", 2);
  replace_all(bytes, "nuq.txt", "nul.txt", 2);
  replace_all(bytes, "AUQ/", "AUX/", 4);  // its folder entry and the file in it
  replace_all(bytes, "Xabs/", "/abs/", 2);
  // Characters Windows refuses in names: a stream of another file, wildcards that the existence
  // test would match against the file already there.
  replace_all(bytes, "colonXevil.txt", "colon:evil.txt", 2);
  replace_all(bytes, "starX", "star*", 2);
  replace_all(bytes, "whatX.txt", "what?.txt", 2);
  fs::create_directories(out);
  std::ofstream(out / "starfish.txt", std::ios::binary) << "kept";
  std::ofstream(built, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  DriveResult r = drive(script({"start \"" + windows_path(built) + "\"", "wait-exit 30"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_TRUE(r.transcript.all("box").empty()) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();

  std::vector<std::string> made_files;
  for (const auto& e : fs::recursive_directory_iterator(out))
    made_files.push_back(fs::relative(e.path(), out).generic_string());
  std::sort(made_files.begin(), made_files.end());
  EXPECT_EQ(made_files,
            (std::vector<std::string>{"a", "a/b.txt", "abs", "dev", "kept.txt", "starfish.txt"}));
}

}  // namespace
}  // namespace e2e
