// The default folder from TMP, TEMP or the Windows folder's TEMP, and the folder path rules.
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/extraction_state.h"
#include "startup/prepare_archive.h"
#include "tests/support/program_fixture.h"
#include "ui/default_folder.h"

namespace {

class DefaultFolder : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Start-up's preparation gives the catalog, whose message 49 names the TEMP folder.
    install(make_program_image());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // catalog.
    ASSERT_EQ(run([] { prepare_archive(); }), 0);
  }

  // What default_folder proposes, or "<none>" with the buffer left as it was.
  static std::string proposed() {
    char buffer[PATH_FIELD] = "untouched";
    if (!default_folder(buffer)) {
      EXPECT_STREQ(buffer, "untouched");
      return "<none>";
    }
    return buffer;
  }
};

TEST_F(DefaultFolder, FromTheEnvironmentOrTheWindowsFolder) {
  // Only drive_root changes what the system reports as the Windows folder; the other values differ
  // in what is on the disk under C:\WINDOWS.
  enum Windows { no_folder, folder_without_temp, folder_with_temp, file_named_temp, drive_root };
  const struct {
    const char* name;
    const char* tmp;  // null: unset
    const char* temp;
    UINT code_page;
    Windows windows;
    const char* proposed;
    bool temp_made;
  } cases[] = {
      {"TMP with a trailing backslash", "C:\\tmp\\", "C:\\temp", 1252, no_folder, "C:\\tmp", false},
      {"TEMP at a drive root keeps it", nullptr, "D:\\", 1252, no_folder, "D:\\", false},
      {"TMP empty, TEMP next", "", "C:\\temp", 1252, no_folder, "C:\\temp", false},
      {"TMP with a 0x5C trail byte on a Japanese system", "C:\\\x95\x5C", "C:\\temp", 932,
       no_folder, "C:\\temp", false},
      {"the same bytes on a Western system", "C:\\\x95\x5C", "C:\\temp", 1252, no_folder,
       "C:\\\x95", false},
      {"TMP too long", nullptr, nullptr, 1252, folder_with_temp, "C:\\WINDOWS\\TEMP", false},
      {"Windows TEMP made", nullptr, nullptr, 1252, folder_without_temp, "C:\\WINDOWS\\TEMP", true},
      {"Windows TEMP there", nullptr, nullptr, 1252, folder_with_temp, "C:\\WINDOWS\\TEMP", false},
      {"a file named TEMP", nullptr, nullptr, 1252, file_named_temp, "<none>", false},
      {"no Windows folder to make it in", nullptr, nullptr, 1252, no_folder, "<none>", false},
      {"Windows at a drive root", nullptr, nullptr, 1252, drive_root, "C:\\TEMP", true},
  };
  for (const auto& c : cases) {
    restart_desktop();
    // Both places where a TEMP can arise are emptied for each row. The folder of "Windows TEMP
    // there", for one, would keep the next row from making its file of the same name.
    std::filesystem::remove_all(folder / "WINDOWS");
    std::filesystem::remove_all(folder / "TEMP");
    desktop::set_code_page(c.code_page);
    // 3 + 258 = 261, one more than the 260 characters the dialog's folder field takes.
    std::string long_value = "C:\\" + std::string(258, 't');  // 261 characters
    // This value is built at run time, so the table has null for it and the row is found by its
    // name. Whoever renames the row must change this comparison too.
    if (std::string(c.name) == "TMP too long") {
      desktop::set_environment("TMP", long_value);
    } else if (c.tmp) {
      // An empty string still sets the variable, unlike null, so the row with the empty TMP tests
      // a variable that exists but holds nothing.
      desktop::set_environment("TMP", c.tmp);
    }
    if (c.temp) desktop::set_environment("TEMP", c.temp);
    if (c.windows != no_folder && c.windows != drive_root)
      std::filesystem::create_directories(folder / "WINDOWS");
    if (c.windows == folder_with_temp) std::filesystem::create_directories(folder / "WINDOWS/TEMP");
    if (c.windows == file_named_temp) std::ofstream(folder / "WINDOWS/TEMP") << "x";
    if (c.windows == drive_root) desktop::set_windows_folder("C:\\");
    EXPECT_EQ(proposed(), c.proposed) << c.name;
    if (c.temp_made) {
      EXPECT_TRUE(std::filesystem::is_directory(
          folder / (c.windows == drive_root ? "TEMP" : "WINDOWS/TEMP")))
          << c.name;
    }
  }
}

TEST_F(DefaultFolder, AWindowsFolderLongerThanItsLimitIsNotUsed) {
  for (size_t length : {size_t{249}, size_t{250}}) {
    restart_desktop();
    std::string name(length - 3, 'w');
    desktop::set_windows_folder("C:\\" + name);
    // Its TEMP is there already: Windows makes no folder of more than 247 characters.
    std::filesystem::create_directories(folder / name / "TEMP");
    // The limit itself is already too long: only lengths below it are usable.
    bool usable = length < WINDOWS_FOLDER_LIMIT;
    EXPECT_EQ(proposed(), usable ? "C:\\" + name + "\\TEMP" : "<none>") << length;
    std::filesystem::remove_all(folder / name);
  }
}

TEST_F(DefaultFolder, TrailingBackslashes) {
  const struct {
    const char* path;
    const char* trimmed;
  } cases[] = {
      {"C:\\tmp\\", "C:\\tmp"},
      {"C:\\", "C:\\"},
      {"a\\", "a\\"},
      {"C:\\tmp\\\\", "C:\\tmp\\\\"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"C:\\tmp", "C:\\tmp"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char path[PATH_FIELD];
    lstrcpyA(path, c.path);
    trim_trailing_backslash(path);
    EXPECT_STREQ(path, c.trimmed) << c.path;
  }
}

TEST_F(DefaultFolder, UnsupportedCharactersAreDoubleByteOnesWithASeparatorByte) {
  const struct {
    UINT code_page;
    const char* path;
    bool unsupported;
  } cases[] = {
      {932, nullptr, false},
      {932, "", false},
      {932, "C:\\plain\\folder", false},
      {932, "C:\\\x93\xfa\x96\x7b", false},  // two double-byte characters, no separator byte
      {932, "C:\\\x95\x5C", true},           // trail byte 0x5C
      {932, "C:\\\x83\x5C\\sub", true},
      {932, "C:\\a\x95\x5C", true},
      {1252, "C:\\\x95\x5C", false},  // single-byte code pages never reject
  };
  for (const auto& c : cases) {
    desktop::set_code_page(c.code_page);
    // A null path counts as supported, like an empty one. The row with an "a" before the
    // double-byte character moves its lead byte by one place, so stepping through the path in
    // fixed pairs would not find it.
    EXPECT_EQ(has_unsupported_chars(c.path) != 0, c.unsupported)
        << c.code_page << " " << (c.path ? c.path : "(none)");
  }
}

TEST_F(DefaultFolder, TheCurrentFolder) {
  SetCurrentDirectoryA("C:\\");
  // The folder must exist before SetCurrentDirectoryA can enter it.
  std::filesystem::create_directories(folder / "here");
  SetCurrentDirectoryA("C:\\here");
  char buffer[PATH_FIELD];
  // The function returns the caller's buffer, so the call can stand where a path is wanted.
  EXPECT_EQ(current_folder(buffer, PATH_FIELD), buffer);
  EXPECT_STREQ(buffer, "C:\\here");
}

}  // namespace
