// Output paths and folders: drive letters, UNC paths, invalid drives, and names that try to
// leave the target folder.
#include <cstring>
#include <fstream>
#include <string>

#include "extract/extraction_state.h"
#include "extract/paths.h"
#include "tests/extract/engine_fixture.h"

namespace {

class Paths : public EngineTest {};

ZipEntry file(const std::string& name, const std::string& text = "x") {
  ZipEntry e;
  e.name = name;
  e.data = text_bytes(text);
  return e;
}

TEST(PathHelpers, FileNamePartAndSeparators) {
  const struct {
    const char* path;
    const char* name;
  } names[] = {{"C:\\out\\a.txt", "a.txt"},
               {"a/b/c", "c"},
               {"plain", "plain"},
               {"\\root", "\\root"},  // a separator in the first place does not count
               {"dir\\", ""}};
  for (const auto& c : names) EXPECT_STREQ(file_name_part(c.path), c.name) << c.path;

  const struct {
    const char* text;
    const char* result;
  } separators[] = {{"C:\\out", "C:\\out\\"}, {"C:\\out\\", "C:\\out\\"}, {"a/", "a/"}, {"", "\\"}};
  for (const auto& c : separators) {
    char text[32];
    std::strcpy(text, c.text);
    append_separator(text);
    EXPECT_STREQ(text, c.result) << c.text;
  }
}

TEST_F(Paths, OutputPathJoinsTargetAndName) {
  load({file("/lead.txt"), file("a/b.txt")});
  std::strcpy(extraction.target_folder, "C:\\out\\");  // no second backslash
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_TRUE(std::filesystem::exists(out() / "lead.txt"));
  EXPECT_TRUE(std::filesystem::exists(out() / "a/b.txt"));
}

TEST_F(Paths, FoldersOnUncPathsStartAfterTheShare) {
  std::filesystem::path unc = folder / "unc";
  std::filesystem::create_directories(unc / "server/share");
  desktop::map_unc_root(unc.string());
  load({file("a/b.txt"), file("c/", "")});
  std::strcpy(extraction.target_folder, "\\\\server\\share\\out");
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_TRUE(std::filesystem::exists(unc / "server/share/out/a/b.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(unc / "server/share/out/c"));
}

TEST_F(Paths, AShareThatDoesNotExistIsNeverCreated) {
  std::filesystem::path unc = folder / "unc";
  std::filesystem::create_directories(unc);
  desktop::map_unc_root(unc.string());
  load({file("a.txt")});
  std::strcpy(extraction.target_folder, "\\\\server\\share\\out");
  desktop::expect_box(IDOK,
                      "Could not create \"\\\\server\\share\\out\" - unzip operation cancelled.");
  EXPECT_EQ(extract(), 2);
  EXPECT_FALSE(std::filesystem::exists(unc / "server"));
}

TEST_F(Paths, AnInvalidDriveIsNamedByItsLetterAlone) {
  load({file("a.txt"), file("d/")});
  std::strcpy(extraction.target_folder, "Q:\\out");
  desktop::expect_box(IDOK, "Drive Q is not a valid drive, unzip operation cancelled.");
  EXPECT_EQ(extract(), 2);
}

TEST_F(Paths, FolderFailuresAndFilesInTheWay) {
  load({file("sub/a.txt")});
  desktop::fail_call(desktop::Call::create_directory, 2);  // C:\out is made, C:\out\sub is not
  desktop::expect_box(IDOK, "Could not create \"C:\\out\\sub\" - unzip operation cancelled.");
  EXPECT_EQ(extract(), 2);

  // A file where a folder is needed is left alone; creating the entry's file then fails.
  std::ofstream(out() / "sub") << "a file";
  desktop::expect_box(IDOK, "Can't create output file: C:\\out\\sub\\a.txt");
  EXPECT_EQ(extract(), 2);
}

TEST_F(Paths, APathTooLongForItsFieldsStopsTheRunNamingWhatFits) {
  std::string target = "C:\\" + std::string(150, 't');
  std::filesystem::create_directories(folder / std::string(150, 't'));
  load({file(std::string(150, 'n'))});
  std::strcpy(extraction.target_folder, target.c_str());
  desktop::expect_box(IDOK, "Can't create output file: " + target);
  EXPECT_EQ(extract(), 2);
  std::string shown = last_box().substr(std::strlen("Can't create output file: "));
  EXPECT_EQ(shown.size(), 263u);
}

TEST_F(Paths, NoNameReachesOutsideTheTargetFolder) {
  std::filesystem::path other = folder / "other_drive";
  std::filesystem::create_directories(other);
  std::filesystem::path unc = folder / "unc";
  std::filesystem::create_directories(unc / "server/share");
  const struct {
    const char* name;
    const char* lands_at;  // under C:\out, or nullptr
    const char* message;   // the box that ends the run, or nullptr
  } cases[] = {
      {"/abs.txt", "abs.txt", nullptr},
      {"\\abs.txt", "abs.txt", nullptr},
      // A drive form has a ':', which no file name may hold: passed over.
      {"C:\\drive.txt", nullptr, nullptr},
      {"C:drive.txt", nullptr, nullptr},
      {"D:\\other.txt", nullptr, nullptr},
      {"D:other.txt", nullptr, nullptr},
      {"D:/", nullptr, nullptr},
      {"..\\up.txt", nullptr, nullptr},
      {"a/../../up.txt", nullptr, nullptr},
      {"a\\..//..\\up.txt", nullptr, nullptr},
      {"./../up.txt", nullptr, nullptr},
      {"../", nullptr, nullptr},
      {"a/../../", nullptr, nullptr},
      // Windows drops trailing dots and blanks, so these may climb as well.
      {".. /up.txt", nullptr, nullptr},
      {"... \\up.txt", nullptr, nullptr},
      {"a/. ./b.txt", nullptr, nullptr},
      // A UNC form inside a name is only folders under the target.
      {"\\\\server\\share\\unc.txt", "server/share/unc.txt", nullptr},
      {"//server/share/unc.txt", "server/share/unc.txt", nullptr},
      {"a/\\\\server\\share\\b.txt", "a/server/share/b.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    extraction.archive_file = 0;  // the reset closed it
    desktop::map_drive('C', folder.string());
    desktop::map_drive('D', other.string());
    desktop::map_unc_root(unc.string());
    load({file(c.name)});
    std::vector<std::string> before = strays();
    if (c.message) desktop::expect_box(IDOK, c.message);
    EXPECT_EQ(extract(), c.message ? 2 : 0);
    if (c.lands_at) {
      EXPECT_EQ(read_out(c.lands_at), "x");
    }
    EXPECT_EQ(extraction.files_extracted, c.lands_at ? 1 : 0);
    EXPECT_EQ(strays(), before);
    EXPECT_TRUE(std::filesystem::is_empty(other));
  }
}

// Windows opens a device, not a file, for a component that is a device name: with any extension,
// in any case, with trailing blanks before the extension. Such names are passed over as ".." is;
// names that only look alike are files like any other.
TEST_F(Paths, DeviceNamesArePassedOver) {
  const char* const devices[] = {
      "CON",       "con.txt",     "Prn",           "aux.tar.gz", "NUL",    "nul ",
      "NUL .txt",  "COM1",        "com9.log",      "LPT1",       "lpt9.x", "CONIN$",
      "conout$.a", "a/CON/b.txt", "a\\aux\\b.txt", "CON/",       "d/nul/", "AUX.",
  };
  for (const char* name : devices) {
    SCOPED_TRACE(name);
    load({file(name), file("kept.txt", "yes")});
    extraction.overwrite_without_prompt = TRUE;
    ASSERT_EQ(extract(), 0) << last_box();
    EXPECT_EQ(extraction.files_extracted, 1);
    EXPECT_EQ(read_out("kept.txt"), "yes");
    std::filesystem::remove(out() / "kept.txt");
    EXPECT_TRUE(std::filesystem::is_empty(out()));  // no file or folder made for the device
    EXPECT_TRUE(desktop::devices_opened().empty());
  }

  const char* const files[] = {"CON1",        "COM0",  "com10.txt", "LPT",   "CONIN",
                               "CONSOLE.txt", "xnul",  "nul_.txt",  "a.con", ".nul",
                               "COM",         "con-x", "lpt1x",     "aux$"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    load({file(name)});
    extraction.overwrite_without_prompt = TRUE;
    ASSERT_EQ(extract(), 0) << last_box();
    EXPECT_EQ(read_out(name), "x");
  }
}

// Windows refuses to find or create a path that ends in a separator, so an empty component in
// a name would stop a real run; empty components are dropped from the output path.
TEST_F(Paths, EmptyComponentsAreDropped) {
  const struct {
    const char* name;
    const char* lands_at;  // under C:\out; a folder when it ends in '/'
  } cases[] = {
      {"a//b.txt", "a/b.txt"},        {"a\\\\b.txt", "a/b.txt"},       {"/abs/", "abs/"},
      {"//abs//deep//", "abs/deep/"}, {"a/\\/b/\\c.txt", "a/b/c.txt"}, {"\\lead.txt", "lead.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out());
    load({file(c.name, is_directory_name(c.name) ? "" : "x")});
    ASSERT_EQ(extract(), 0) << last_box();
    std::string at = c.lands_at;
    if (at.back() == '/') {
      EXPECT_TRUE(std::filesystem::is_directory(out() / at));
    } else {
      EXPECT_EQ(read_out(at), "x");
    }
  }
}

// A character Windows refuses in file names makes no file: ':' would open a named stream of
// another file and '*' or '?' match other files in the existence test. Such names are passed
// over as device names are, and the entries after them extract.
TEST_F(Paths, NamesWithCharactersWindowsRefusesArePassedOver) {
  const char* const refused[] = {
      "kept.txt:Zone.Identifier",
      "a.txt:evil",
      "dir:x/b.txt",
      "a*",
      "ab?.txt",
      "a<b",
      "a>b",
      "say\"hi\"",
      "a|b",
      "tab\there",
      "bell\a.txt",
      "esc\x1b[2J",
      "cr\rlf",
      "x/y?/z",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    load({file("kept.txt", "yes"), file(name, "no")});
    std::filesystem::create_directories(out());
    std::ofstream(out() / "abc.txt") << "old";
    extraction.overwrite_without_prompt = TRUE;
    ASSERT_EQ(extract(), 0) << last_box();
    EXPECT_EQ(extraction.files_extracted, 1);
    EXPECT_EQ(read_out("kept.txt"), "yes");
    EXPECT_EQ(read_out("abc.txt"), "old");
  }
  // Under code page 932 a trail byte may be '|' (U+30DD is 83 7C): the character is no bar.
  desktop::set_code_page(932);
  load({file("\x83\x7c.txt", "pe")});
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(extraction.files_extracted, 1);
  desktop::set_code_page(1252);
}

}  // namespace
