// The real stub under Wine, whose ANSI code page is 1252, on a package built from UTF-8 names
// and texts: the question shows the prompt's characters and the files get their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

using CodePage = WineTest;

TEST_F(CodePage, NamesAndThePromptReachTheUserAsWritten) {
  const fs::path folder = WineSession::shared().work_dir() / "code-page";
  fs::remove_all(folder);
  const fs::path src = folder / "src";
  for (const char* name : {"café.txt", "Ñandú/pluma.txt"}) {
    fs::create_directories((src / name).parent_path());
    std::ofstream(src / name, std::ios::binary) << name;
  }
  const fs::path out = folder / "out";
  const fs::path built = folder / "setup.exe";
  RunResult made =
      run_program({SFXTOOL_PATH, "build", "-o", built.string(), "--auto", "--folder",
                   windows_path(out), "--prompt", "¿Instalar Café 1.0?", src.string()});
  ASSERT_TRUE(made.succeeded()) << made.errors;

  DriveResult r = drive(script({"start \"" + windows_path(built) + "\"", "wait-box 20", "read",
                                "press OK", "wait-exit 30"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  // The driver reads window texts in the ANSI code page, as the stub wrote them.
  EXPECT_EQ(r.transcript.first("box")["text"], "\xBFInstalar Caf\xE9 1.0?") << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();

  std::vector<std::string> made_files;
  for (const auto& e : fs::recursive_directory_iterator(out))
    made_files.push_back(fs::relative(e.path(), out).generic_string());
  std::sort(made_files.begin(), made_files.end());
  EXPECT_EQ(made_files, (std::vector<std::string>{"café.txt", "Ñandú", "Ñandú/pluma.txt"}));
}

}  // namespace
}  // namespace e2e
