// The program's names on the simulated desktop are bytes of its ANSI code page, and the host's
// are their UTF-8, as under Wine: what a name is on the disk, how it is found again without
// regard to case, and how names come back to the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/code_pages.h"
#include "platform/host/desktop.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

class Names : public DriveFolderTest {
 protected:
  // The name FindFirstFileA gives for `path`, or "<none>".
  static std::string found_name(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return "<none>";
    FindClose(search);
    return data.cFileName;
  }
  static std::string read_back(const std::string& path) {
    HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) return "<cannot open>";
    char buffer[64];
    const UINT n = _lread(file, buffer, sizeof buffer);
    _lclose(file);
    return std::string(buffer, n == static_cast<UINT>(HFILE_ERROR) ? 0 : n);
  }
  // The host's names in the drive's folder, below `under`.
  std::vector<std::string> host_names(const std::string& under = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / under))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(Names, AFileIsNamedOnTheHostByTheUtf8OfItsBytes) {
  const struct {
    UINT code_page;
    const char* name;    // as the program writes it
    const char* host;    // the host file it makes
    const char* listed;  // what FindFirstFileA gives back
  } cases[] = {
      {1252, "caf\xe9.txt", "café.txt", "caf\xe9.txt"},
      // Bytes without a character read as the control character of their number.
      {1252, "\x80\x81\x8d\x8f\x90\x9d\xff", "€\u0081\u008d\u008f\u0090\u009dÿ",
       "\x80\x81\x8d\x8f\x90\x9d\xff"},
      {1251, "\xc6\xe0.txt", "Жа.txt", "\xc6\xe0.txt"},
      {932, "\x93\xfa\x96\x7b\x8c\xea.txt", "日本語.txt", "\x93\xfa\x96\x7b\x8c\xea.txt"},
      // A trail byte 0x5C is no separator: the pair is one character.
      {932, "\x95\x5c.txt", "表.txt", "\x95\x5c.txt"},
      // A lead byte takes the dot after it: one default character, which is written back as
      // its own pair.
      {932, "a\x81.txt", "a・txt", "a\x81\x45txt"},
      // At the end of a name it stands for nothing, as Wine's file calls read it.
      {932, "end\x81", "end", "end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    fs::remove_all(root);
    fs::create_directories(root);
    desktop::set_code_page(c.code_page);
    const std::string path = std::string("C:\\") + c.name;
    HFILE file = _lcreat(path.c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR);
    _lwrite(file, "data", 4);
    _lclose(file);
    EXPECT_EQ(host_names(), std::vector<std::string>{c.host});
    EXPECT_EQ(read_back(path), "data");
    EXPECT_EQ(found_name(path), c.listed);
    EXPECT_EQ(desktop::host_path(path), (root / c.host).string());
  }
}

TEST_F(Names, AFolderWhoseLastByteIsABackslashHoldsItsFiles) {
  desktop::set_code_page(932);
  ASSERT_TRUE(CreateDirectoryA("C:\\\x95\x5c", nullptr));
  HFILE file = _lcreat("C:\\\x95\x5c\\x.txt", 0);
  ASSERT_NE(file, HFILE_ERROR);
  _lclose(file);
  EXPECT_TRUE(fs::is_regular_file(root / "表" / "x.txt"));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\\x95\x5c"));
  char current[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof current, current), 5u);
  EXPECT_STREQ(current, "C:\\\x95\x5c");
  EXPECT_EQ(found_name("x.txt"), "x.txt");

  // The file part starts after the last separator, not after the trail byte.
  char full[MAX_PATH];
  LPSTR part = nullptr;
  EXPECT_EQ(GetFullPathNameA("\x95\x5c", sizeof full, full, &part), 8u);
  EXPECT_STREQ(full, "C:\\\x95\x5c\\\x95\x5c");
  EXPECT_EQ(part, full + 6);
}

TEST_F(Names, NamesMatchWithoutRegardToCaseInUnicode) {
  desktop::set_code_page(1252);
  // A small folder is read through for each look; a large one is remembered with its names.
  for (int others : {0, 300}) {
    SCOPED_TRACE(std::to_string(others) + " other names");
    fs::remove_all(root);
    fs::create_directories(root / "big");
    for (int i = 0; i < others; i++) std::ofstream(root / "big" / ("f" + std::to_string(i)));
    for (const char* name : {"café.txt", "Ÿes", "ı.txt", "ÆR"}) std::ofstream(root / "big" / name);
    const struct {
      const char* looked_for;
      const char* found;
    } cases[] = {
        {"C:\\big\\CAF\xc9.TXT", "caf\xe9.txt"},  // É is C3 89 and é C3 A9 on the host
        {"C:\\big\\caf\xc9.txt", "caf\xe9.txt"},
        {"C:\\BIG\\\xff"
         "ES",
         "\x9f"
         "es"},  // ÿ and Ÿ lie far apart in Unicode
        {"C:\\big\\\xe6r", "\xc6R"},
        {"C:\\big\\I.TXT", "<none>"},  // the dotless i is no small I to Windows
        {"C:\\big\\cafe.txt", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(found_name(c.looked_for), c.found) << c.looked_for;
    // A name made in another case is the file that is there.
    HFILE file = _lcreat("C:\\big\\CAF\xc9.TXT", 0);
    ASSERT_NE(file, HFILE_ERROR);
    _lclose(file);
    EXPECT_FALSE(fs::exists(root / "big" / "CAFÉ.TXT"));
    EXPECT_EQ(found_name("C:\\big\\caf?.t*"), "caf\xe9.txt");  // '?' takes one character
  }
}

// The order that folder listings are sorted and searched in is one order, the order of the
// names' capitals, whether names differ in ASCII, in the middle of a character or after
// characters that are the same; and a byte that is no UTF-8 matches only itself.
TEST(NameOrder, IsTheOrderOfTheCapitals) {
  const std::vector<std::string> names = {"",       "a",    "A",     "cafe",  "café",
                                          "cafÉ",   "CAFÉ", "cafè",  "caféx", "cafÉy",
                                          "ĉ",      "ċ",    "Ā",     "ā",     "日本",
                                          "日本語", "日x",  "ÿ",     "Ÿ",     "ı",
                                          "I",      "i",    "ωμέγα", "ΩΜΈΓΑ", "a\xf0\x9f\x98\x80",
                                          "[",      "_"};
  const auto sign = [](int n) { return (n > 0) - (n < 0); };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const int expected = sign(code_pages::capitals_of(a).compare(code_pages::capitals_of(b)));
      EXPECT_EQ(sign(desktop::compare_case_blind(a.c_str(), b.c_str())), expected)
          << "\"" << a << "\" against \"" << b << "\"";
    }
  }
  EXPECT_NE(desktop::compare_case_blind("caf\xe9", "caf\xe8"), 0);
  EXPECT_NE(desktop::compare_case_blind("caf\xe9", "café"), 0);
  EXPECT_EQ(desktop::compare_case_blind("caf\xe9", "CAF\xe9"), 0);
  EXPECT_EQ(desktop::folded("Zone.Identifier"), "zone.identifier");
  EXPECT_EQ(desktop::folded("Été"), desktop::folded("éTÉ"));
}

TEST_F(Names, HostNamesComeBackInTheCodePage) {
  std::ofstream(root / "snow☃.txt") << "x";
  std::ofstream(root / "日本.txt") << "x";
  std::ofstream(root / "raw\xe9.bin") << "x";  // not UTF-8
  const struct {
    UINT code_page;
    const char* looked_for;
    const char* found;
  } cases[] = {
      {1252, "C:\\snow*", "snow?.txt"},
      {932, "C:\\snow*", "snow?.txt"},
      {1252, "C:\\??.txt", "??.txt"},  // '?' takes a character of three bytes
      {932, "C:\\\x93\xfa*", "\x93\xfa\x96\x7b.txt"},
      {1252, "C:\\raw*", "raw?.bin"},
  };
  for (const auto& c : cases) {
    desktop::set_code_page(c.code_page);
    EXPECT_EQ(found_name(c.looked_for), c.found) << c.code_page << " " << c.looked_for;
  }
}

TEST_F(Names, TheLimitsCountCharactersNotBytes) {
  // Three folders of 60 characters and a file name: 259 characters in all is the longest file
  // path, and one more is refused, whether a character is one byte or two in the code page and
  // two or three on the host.
  const struct {
    UINT code_page;
    const char* character;
  } cases[] = {{1252, "\xe9"}, {932, "\x93\xfa"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    desktop::set_code_page(c.code_page);
    std::string path = "C:";
    for (int level = 0; level < 3; level++) {
      path += "\\";
      for (int i = 0; i < 60; i++) path += c.character;
      ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << level;
    }
    std::string name;
    for (int i = 0; i < 69; i++) name += c.character;
    HFILE file = _lcreat((path + "\\" + name + ".txt").c_str(), 0);  // 3 + 3 * 61 + 73 = 259
    EXPECT_NE(file, HFILE_ERROR);
    if (file != HFILE_ERROR) _lclose(file);
    EXPECT_EQ(_lcreat((path + "\\" + name + c.character + ".txt").c_str(), 0), HFILE_ERROR);
  }
}

TEST_F(Names, TextsTheDesktopKeepsComeBackAsTheyWereGiven) {
  desktop::set_code_page(1252);
  desktop::set_module_path("C:\\caf\xe9\\setup.exe");
  char module[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(nullptr, module, sizeof module), 17u);
  EXPECT_STREQ(module, "C:\\caf\xe9\\setup.exe");

  fs::create_directories(root / "café");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\CAF\xc9"));
  HFILE file = _lcreat("here.txt", 0);
  ASSERT_NE(file, HFILE_ERROR);
  _lclose(file);
  EXPECT_TRUE(fs::exists(root / "café" / "here.txt"));
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  EXPECT_STREQ(current, "C:\\CAF\xc9");

  // A label from the desktop's table is the program's text; one from the label file is UTF-8.
  const std::string labelled = (root / "labelled").string();
  fs::create_directories(labelled);
  std::ofstream(labelled + "/.windows-label") << "Été\n";
  desktop::map_drive('D', labelled);
  desktop::map_drive('E', labelled, DRIVE_FIXED, "Caf\xe9");
  for (const auto& [root_path, expected] :
       {std::pair<const char*, const char*>{"D:\\", "\xc9t\xe9"}, {"E:\\", "Caf\xe9"}}) {
    char label[32] = {};
    ASSERT_TRUE(GetVolumeInformationA(root_path, label, sizeof label, nullptr, nullptr, nullptr,
                                      nullptr, 0));
    EXPECT_STREQ(label, expected) << root_path;
  }

  desktop::expect_browse("C:\\caf\xe9");
  BROWSEINFOA info = {};
  char display[MAX_PATH] = {};
  info.pszDisplayName = display;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
  ASSERT_NE(list, nullptr);
  char picked[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(list, picked));
  EXPECT_STREQ(picked, "C:\\caf\xe9");
  EXPECT_STREQ(display, "caf\xe9");
  LPMALLOC allocator = nullptr;
  ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
  allocator->Free(list);
  allocator->Release();
}

}  // namespace
