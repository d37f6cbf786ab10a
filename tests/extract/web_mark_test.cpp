// The download's mark: every file written gets the program's zone stream, where the target
// volume keeps streams; elsewhere, or without a mark, the files are written as before.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "tests/extract/engine_fixture.h"

namespace {

const char kMark[] = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/setup.exe\r\n";

std::vector<ZipEntry> some_entries() {
  ZipEntry text;
  text.name = "readme.txt";
  text.data = Bytes(300, 'r');
  ZipEntry nested;
  nested.name = "docs/deeper/notes.txt";
  nested.data = Bytes(5000, 'n');
  ZipEntry empty;
  empty.name = "empty.txt";
  ZipEntry folder;
  folder.name = "docs/folder/";
  return {text, nested, empty, folder};
}

class WebMark : public EngineTest {
 protected:
  std::vector<std::string> streams(const std::string& relative) {
    return desktop::stream_names("C:\\out\\" + relative);
  }
  std::string stream(const std::string& relative) {
    std::string data;
    EXPECT_TRUE(desktop::read_stream("C:\\out\\" + relative, "Zone.Identifier", data)) << relative;
    return data;
  }
};

TEST_F(WebMark, EveryFileWrittenGetsTheProgramsMark) {
  desktop::set_named_streams('C', true);
  load(some_entries());
  desktop::write_stream("C:\\SETUP.EXE", "Zone.Identifier", kMark);
  const size_t open_before = desktop::open_files();
  ASSERT_EQ(extract(), 0) << last_box();
  for (const char* file : {"readme.txt", "docs\\deeper\\notes.txt", "empty.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(stream(file), kMark);
    EXPECT_EQ(streams(file), std::vector<std::string>{"zone.identifier"});
  }
  EXPECT_EQ(read_out("docs/deeper/notes.txt"), std::string(5000, 'n'));
  // Folders are not marked, and nothing else appears.
  EXPECT_TRUE(streams("docs\\folder").empty());
  EXPECT_TRUE(strays().empty());
  EXPECT_EQ(desktop::open_files(), open_before);
}

// The target's volume decides: a drive path, a relative one (on the current folder's volume),
// and a drive without streams; an unmarked program passes nothing on anywhere.
TEST_F(WebMark, TheTargetVolumeDecides) {
  const struct {
    const char* label;
    bool program_marked;
    const char* target;
    const char* written;  // the Windows path of one file written
    bool marked;
  } cases[] = {
      {"drive path", true, "C:\\out", "C:\\out\\readme.txt", true},
      {"relative path", true, "out", "C:\\out\\readme.txt", true},
      {"drive without streams", true, "D:\\", "D:\\readme.txt", false},
      {"unmarked program", false, "C:\\out", "C:\\out\\readme.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    restart_desktop();
    desktop::set_named_streams('C', true);
    const std::filesystem::path target = folder / "target";
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    desktop::map_drive('D', target.string());
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    load(some_entries());
    if (c.program_marked) desktop::write_stream("C:\\SETUP.EXE", "Zone.Identifier", kMark);
    std::strcpy(extraction.target_folder, c.target);
    ASSERT_EQ(extract(), 0) << last_box();
    ASSERT_FALSE(desktop::host_path(c.written).empty());
    EXPECT_TRUE(std::filesystem::exists(desktop::host_path(c.written)));
    std::string mark;
    EXPECT_EQ(desktop::read_stream(c.written, "Zone.Identifier", mark), c.marked);
    if (c.marked) {
      EXPECT_EQ(mark, kMark);
    }
  }
}

// A mark longer than the program keeps passes on its first part, where the zone is named.
TEST_F(WebMark, ALongMarkKeepsItsBeginning) {
  desktop::set_named_streams('C', true);
  load(some_entries());
  const std::string mark =
      std::string(kMark) + "ReferrerUrl=https://example.com/?" + std::string(6000, 'q') + "\r\n";
  desktop::write_stream("C:\\SETUP.EXE", "Zone.Identifier", mark);
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(stream("readme.txt"), mark.substr(0, 4096));
}

}  // namespace
