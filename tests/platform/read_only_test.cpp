// Read-only files and folders on the simulated desktop: a host mode without write bits refuses
// the program's writes as Wine refuses them to a user, whoever runs the test (root's writes go
// through on the host).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/host/desktop.h"
#include "platform/win32.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
const fs::perms kReadOnlyFolder =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

class ReadOnly : public DriveFolderTest {
 protected:
  void TearDown() override {
    // Writable again, so that the drive's folder can be removed by any user.
    for (const auto& entry : fs::recursive_directory_iterator(root))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    DriveFolderTest::TearDown();
  }

  void write(const std::string& relative, const std::string& text, fs::perms mode) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
    fs::permissions(root / relative, mode);
  }
  void read_only_folder(const std::string& relative) {
    fs::create_directories(root / relative);
    fs::permissions(root / relative, kReadOnlyFolder);
  }
  std::string text_of(const std::string& relative) const {
    std::ifstream in(root / relative);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether _lcreat made the file and it took the write.
  static bool create(const std::string& path) {
    HFILE file = _lcreat(path.c_str(), 0);
    if (file == HFILE_ERROR) return false;
    const bool written = _lwrite(file, "new", 3) == 3;
    _lclose(file);
    return written;
  }
};

TEST_F(ReadOnly, NoWriteBitRefusesTheFileOrANewName) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> act;
    bool done;
    const char* left;  // the file's content after the call; "" for no file
    const char* file;
  };
  const Case cases[] = {
      {"a read-only file is not made again", [&] { write("a.txt", "old", kReadOnly); },
       [] { return create("C:\\a.txt"); }, false, "old", "a.txt"},
      // Any write bit takes away the read-only attribute.
      {"a file that only others may write",
       [&] { write("o.txt", "old", kReadOnly | fs::perms::others_write); },
       [] { return create("C:\\o.txt"); }, true, "new", "o.txt"},
      {"a new file in a read-only folder", [&] { read_only_folder("ro"); },
       [] { return create("C:\\ro\\new.txt"); }, false, "", "ro/new.txt"},
      {"a new folder in a read-only folder", [&] { read_only_folder("ro"); },
       [] { return CreateDirectoryA("C:\\ro\\sub", nullptr) != FALSE; }, false, "", "ro/sub"},
      // The folder's bits are about names: a file it holds is written as the file's own allow.
      {"a writable file in a read-only folder",
       [&] {
         write("ro/w.txt", "old", kReadOnly | fs::perms::owner_write);
         fs::permissions(root / "ro", kReadOnlyFolder);
       },
       [] { return create("C:\\ro\\w.txt"); }, true, "new", "ro/w.txt"},
      // A test run writes nothing, so nothing is refused to it.
      {"a test run over a read-only file",
       [&] {
         write("t.txt", "old", kReadOnly);
         desktop::discard_output(true);
       },
       [] { return create("C:\\t.txt"); }, true, "old", "t.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(c.act(), c.done);
    if (*c.left) {
      EXPECT_EQ(text_of(c.file), c.left);
    } else {
      EXPECT_FALSE(fs::exists(root / c.file));
    }
    EXPECT_EQ(desktop::open_files(), 0u);
    desktop::discard_output(false);
    for (const auto& entry : fs::directory_iterator(root)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(entry.path());
    }
  }
}

}  // namespace
