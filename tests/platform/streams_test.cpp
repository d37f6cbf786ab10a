// Named streams on the simulated desktop, as Windows keeps them on NTFS and refuses them on FAT.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/desktop.h"
#include "platform/win32.h"
#include "tests/support/desktop_fixture.h"

namespace {

class Streams : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("sfx-streams-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    desktop::map_drive('N', folder.string());
    desktop::set_named_streams('N', true);
    desktop::map_drive('F', folder.string());  // the same folder, as a volume without streams
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    DesktopTest::TearDown();
  }
  static std::string read_all(HFILE file) {
    std::string text;
    char block[64];
    UINT n;
    while ((n = _lread(file, block, sizeof block)) > 0 && n != static_cast<UINT>(HFILE_ERROR))
      text.append(block, n);
    return text;
  }
  std::filesystem::path folder;
};

TEST_F(Streams, AStreamBelongsToItsFileAndLeavesItsDataAlone) {
  std::ofstream(folder / "a.txt") << "main data";
  HFILE s = _lcreat("N:\\a.txt:Zone.Identifier", 0);
  ASSERT_NE(s, HFILE_ERROR);
  EXPECT_EQ(_lwrite(s, "[ZoneTransfer]", 14), 14u);
  _lclose(s);

  // The name is case-blind and may carry the data type; the file keeps its own bytes.
  for (const char* name : {"N:\\a.txt:Zone.Identifier", "N:\\A.TXT:zone.identifier",
                           "N:\\a.txt:Zone.Identifier:$DATA"}) {
    SCOPED_TRACE(name);
    HFILE r = _lopen(name, OF_READ);
    ASSERT_NE(r, HFILE_ERROR);
    EXPECT_EQ(read_all(r), "[ZoneTransfer]");
    _lclose(r);
  }
  HFILE main = _lopen("N:\\a.txt", OF_READ);
  EXPECT_EQ(read_all(main), "main data");
  _lclose(main);
  EXPECT_EQ(desktop::stream_names("N:\\a.txt"), std::vector<std::string>{"zone.identifier"});
  EXPECT_EQ(std::filesystem::file_size(folder / "a.txt"), 9u);

  // Two handles to one stream keep positions of their own.
  HFILE one = _lopen("N:\\a.txt:Zone.Identifier", OF_READ);
  HFILE two = _lopen("N:\\a.txt:Zone.Identifier", OF_READ);
  char c;
  _lread(one, &c, 1);
  _lread(one, &c, 1);
  EXPECT_EQ(_lread(two, &c, 1), 1u);
  EXPECT_EQ(c, '[');
  _lclose(one);
  _lclose(two);
}

TEST_F(Streams, CreatingAStreamMakesItsFileEmpty) {
  // The file's name in code page 1252 is the host's UTF-8, and the stream's name is case-blind
  // beyond ASCII too.
  for (const char* name : {"new.txt", "caf\xe9.txt"}) {
    SCOPED_TRACE(name);
    HFILE s = _lcreat((std::string("N:\\") + name + ":mark\xe9").c_str(), 0);
    ASSERT_NE(s, HFILE_ERROR);
    _lwrite(s, "m", 1);
    _lclose(s);
    std::string data;
    EXPECT_TRUE(desktop::read_stream(std::string("N:\\") + name, "MARK\xc9", data));
    EXPECT_EQ(data, "m");
  }
  EXPECT_EQ(std::filesystem::file_size(folder / "new.txt"), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder / "café.txt"), 0u);
}

// What fails, and leaves nothing behind: a stream that is not there, an empty stream name, a
// stream of a folder or of a file in a missing folder, and any stream on a volume without them.
TEST_F(Streams, RefusedNames) {
  std::ofstream(folder / "a.txt") << "x";
  std::filesystem::create_directories(folder / "sub");
  const struct {
    const char* name;
    bool create;
  } cases[] = {
      {"N:\\a.txt:missing", false},   {"N:\\a.txt:", true},     {"N:\\sub:mark", true},
      {"N:\\none\\b.txt:mark", true}, {"F:\\a.txt:mark", true}, {"F:\\c.txt:mark", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.create ? _lcreat(c.name, 0) : _lopen(c.name, OF_READ), HFILE_ERROR);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "c.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "none"));
  EXPECT_TRUE(desktop::stream_names("N:\\a.txt").empty());
  EXPECT_EQ(desktop::open_files(), 0u);
}

TEST_F(Streams, TheVolumeSaysWhetherItKeepsThem) {
  const struct {
    const char* root;
    DWORD flags;
    const char* file_system;
  } cases[] = {{"N:\\", FILE_NAMED_STREAMS, "NTFS"}, {"F:\\", 0, "FAT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    DWORD flags = 0xFFFFFFFF;
    char file_system[16] = "";
    ASSERT_TRUE(GetVolumeInformationA(c.root, nullptr, 0, nullptr, nullptr, &flags, file_system,
                                      sizeof file_system));
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(file_system, c.file_system);
  }
  // As under Wine, only a root names a volume ("N:" too); none is the current folder's.
  DWORD flags = 0;
  EXPECT_TRUE(GetVolumeInformationA("N:", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  for (const char* not_a_root : {"N:\\sub\\", "sub\\"})
    EXPECT_FALSE(
        GetVolumeInformationA(not_a_root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        << not_a_root;
  ASSERT_TRUE(SetCurrentDirectoryA("N:\\"));
  EXPECT_TRUE(GetVolumeInformationA(nullptr, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  EXPECT_EQ(flags, static_cast<DWORD>(FILE_NAMED_STREAMS));
}

}  // namespace
