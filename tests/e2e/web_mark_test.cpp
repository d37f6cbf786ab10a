// The download's mark under Wine. Wine keeps no named streams on its host-folder drives: it
// opens "name:stream" as an ordinary file of that name, and its volumes do not claim streams.
// So a program whose mark Wine would read (the file "DEMO.EXE:Zone.Identifier" beside it) must
// unzip exactly as an unmarked one, without a "name:Zone.Identifier" file beside each output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/sfx_image.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using WebMark = WineTest;

TEST_F(WebMark, HostFolderDrivesGetNoMarkFiles) {
  const fs::path folder = WineSession::shared().work_dir() / "web_mark";
  fs::remove_all(folder);
  build_sfx(folder, {}).save(folder / "DEMO.EXE");
  std::ofstream(folder / "DEMO.EXE:Zone.Identifier", std::ios::binary)
      << "[ZoneTransfer]\r\nZoneId=3\r\n";
  const fs::path target = folder / "out";
  DriveResult r = drive(script(
      {"start \"" + windows_path(folder / "DEMO.EXE") + "\" -auto \"" + windows_path(target) + "\"",
       "wait-exit 60"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(target))
    written.push_back(entry.path().filename().string());
  EXPECT_EQ(written, std::vector<std::string>{"readme.txt"});
}

}  // namespace
}  // namespace e2e
