// Folders the simulated desktop remembers stay true to the disk: what another program does to a
// folder, or to one above it, is what the next lookup answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <linux/io_uring.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/host/desktop.h"
#include "platform/host/event_ring.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

class KnownFolders : public DriveFolderTest {
 protected:
  // What FindFirstFileA says of a name: nothing, or its attributes, write time and name.
  struct Found {
    bool exists = false;
    DWORD attributes = 0;
    long long write_time = 0;
    std::string name;
  };
  static Found find(const char* name) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(name, &data);
    Found f;
    if (search == INVALID_HANDLE_VALUE) return f;
    FindClose(search);
    f.exists = true;
    f.attributes = data.dwFileAttributes;
    f.write_time = (static_cast<long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
    f.name = data.cFileName;
    return f;
  }
};

void set_write_time(const fs::path& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(KnownFolders, ChangesMadeOutsideAreWhatTheNextLookupAnswers) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> change;
    const char* looked_up;
    bool exists;
    bool folder;
    const char* name;
  };
  const Case cases[] = {
      {"a folder above is renamed", [](const fs::path& r) { fs::rename(r / "a", r / "z"); },
       "C:\\a\\b\\c", false, false, ""},
      {"... and found under its new name", [](const fs::path& r) { fs::rename(r / "a", r / "z"); },
       "C:\\z\\b\\c", true, true, "c"},
      {"the folder itself is removed", [](const fs::path& r) { fs::remove_all(r / "a/b/c"); },
       "C:\\a\\b\\c", false, false, ""},
      {"a folder above is removed", [](const fs::path& r) { fs::remove_all(r / "a/b"); },
       "C:\\a\\b\\c", false, false, ""},
      {"the folder is replaced by a file",
       [](const fs::path& r) {
         fs::remove_all(r / "a/b/c");
         std::ofstream(r / "a/b/c") << "x";
       },
       "C:\\a\\b\\c", true, false, "c"},
      {"a folder above takes another case",
       [](const fs::path& r) { fs::rename(r / "a/b", r / "a/B"); }, "C:\\a\\b\\c", true, true, "c"},
      {"a folder exchanges names with another: both names are there",
       [](const fs::path& r) {
         fs::create_directories(r / "a/x");
         ASSERT_EQ(renameat2(AT_FDCWD, (r / "a/b").c_str(), AT_FDCWD, (r / "a/x").c_str(),
                             RENAME_EXCHANGE),
                   0);
       },
       "C:\\a\\x", true, true, "x"},
      {"... the other way round",
       [](const fs::path& r) {
         fs::create_directories(r / "a/x");
         ASSERT_EQ(renameat2(AT_FDCWD, (r / "a/b").c_str(), AT_FDCWD, (r / "a/x").c_str(),
                             RENAME_EXCHANGE),
                   0);
       },
       "C:\\a\\b", true, true, "b"},
      {"a folder above becomes a link elsewhere",
       [](const fs::path& r) {
         fs::create_directories(r / "other/c");
         fs::remove_all(r / "a/b");
         fs::create_directory_symlink(r / "other", r / "a/b");
         fs::remove_all(r / "other/c");
       },
       "C:\\a\\b\\c", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "a");
    fs::remove_all(root / "z");
    fs::remove_all(root / "other");
    ASSERT_TRUE(CreateDirectoryA("C:\\a", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\a\\b", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\a\\b\\c", nullptr));
    // Looked up twice, so that the second answer may come from what is remembered.
    ASSERT_TRUE(find("C:\\a\\b\\c").exists);
    ASSERT_TRUE(find("C:\\a\\b\\c").exists);
    c.change(root);
    const Found f = find(c.looked_up);
    EXPECT_EQ(f.exists, c.exists);
    if (!c.exists) continue;
    EXPECT_EQ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
    EXPECT_EQ(f.name, c.name);
  }
}

// A folder's times change when a name inside comes or goes, or when they are set; the answer
// follows each time.
TEST_F(KnownFolders, AFoldersTimesAreNeverOlderThanTheDisks) {
  // A folder made here is listened to for every change from the start; one made by another
  // program once it has been asked for often enough, unless it is large: that one is asked
  // about every time instead. All must answer what the disk says.
  struct Case {
    const char* name;
    bool made_here;
    int files;
  };
  const Case cases[] = {{"made-here", true, 0}, {"small", false, 0}, {"large", false, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("C:\\") + c.name;
    const fs::path a = root / c.name;
    if (c.made_here) {
      ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    } else {
      ASSERT_TRUE(fs::create_directory(a));
    }
    for (int i = 0; i < c.files; i++)
      std::ofstream(a / ("a-name-long-enough-to-fill-the-folder-" + std::to_string(i)));
    struct stat before;
    ASSERT_EQ(lstat(a.c_str(), &before), 0);
    if (c.files) {
      ASSERT_GT(before.st_size, 4096) << "the folder is not large on this disk";
    }
    for (int i = 0; i < 100; i++) find(folder.c_str());
    struct Step {
      const char* what;
      std::function<void()> change;
    };
    const Step steps[] = {
        {"times set", [&] { set_write_time(a, 1000000000); }},
        {"a name added", [&] { std::ofstream(a / "new") << "x"; }},
        {"times set again", [&] { set_write_time(a, 1100000000); }},
        {"a name removed", [&] { fs::remove(a / "new"); }},
        {"times set through the desktop's own folder call",
         [&] {
           ASSERT_TRUE(CreateDirectoryA((folder + "\\inner").c_str(), nullptr));
           set_write_time(a, 1200000000);
         }},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      find(folder.c_str());
      s.change();
      struct stat st;
      ASSERT_EQ(lstat(a.c_str(), &st), 0);
      const long long expected =
          116444736000000000LL + st.st_mtim.tv_sec * 10000000LL + st.st_mtim.tv_nsec / 100;
      EXPECT_EQ(find(folder.c_str()).write_time, expected);
    }
  }
}

}  // namespace

namespace {

// A folder's names are remembered too, small or large, for lookups without regard to case;
// names added, removed or renamed by others are what the next lookup finds, whether it asks for
// the name's status (FindFirstFileA) or only for the name (_lcreat).
TEST_F(KnownFolders, AFoldersNamesFollowChangesMadeOutside) {
  for (int size : {300, 3}) {
    SCOPED_TRACE(std::to_string(size) + " names");
    const fs::path big = root / "big";
    fs::remove_all(big);
    fs::create_directories(big);
    for (int i = 0; i < size; i++) std::ofstream(big / ("file" + std::to_string(i) + ".txt")) << i;
    // Read through once, which starts the remembering, then remembered.
    EXPECT_EQ(find("C:\\big\\FILE1.TXT").name, "file1.txt");
    EXPECT_EQ(find("C:\\big\\File2.Txt").name, "file2.txt");
    struct Step {
      const char* what;
      std::function<void()> change;
      const char* looked_up;
      const char* found;  // empty: not found
    };
    const Step steps[] = {
        {"a name added", [&] { std::ofstream(big / "Added.TXT") << "x"; }, "C:\\big\\added.txt",
         "Added.TXT"},
        {"a name removed", [&] { fs::remove(big / "file0.txt"); }, "C:\\big\\FILE0.txt", ""},
        {"a name renamed", [&] { fs::rename(big / "file1.txt", big / "Ten.txt"); },
         "C:\\big\\ten.TXT", "Ten.txt"},
        {"... and gone under its old name", [] {}, "C:\\big\\file1.txt", ""},
        {"a second name equal but for case", [&] { std::ofstream(big / "FILE2.TXT") << "x"; },
         "C:\\big\\file2.TXT", nullptr},
        {"the first of the two removed", [&] { fs::remove(big / "file2.txt"); },
         "C:\\big\\file2.txt", "FILE2.TXT"},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.change();
      const Found f = find(s.looked_up);
      if (!s.found) {
        // Either name is right; which one the folder lists first is the system's affair.
        EXPECT_TRUE(f.name == "file2.txt" || f.name == "FILE2.TXT") << f.name;
        continue;
      }
      EXPECT_EQ(f.exists, *s.found != 0);
      if (*s.found) {
        EXPECT_EQ(f.name, s.found);
      }
    }
    // A name made outside in another case is the file that _lcreat truncates, and one removed
    // outside is made anew as written.
    std::ofstream(big / "Outside.TXT") << "made outside";
    HFILE file = _lcreat("C:\\big\\OUTSIDE.txt", 0);
    ASSERT_NE(file, HFILE_ERROR);
    _lclose(file);
    EXPECT_EQ(fs::file_size(big / "Outside.TXT"), 0u);
    EXPECT_FALSE(fs::exists(big / "OUTSIDE.txt"));
    fs::remove(big / "Outside.TXT");
    file = _lcreat("C:\\big\\OUTSIDE.txt", 0);
    ASSERT_NE(file, HFILE_ERROR);
    _lclose(file);
    EXPECT_TRUE(fs::exists(big / "OUTSIDE.txt"));
  }
}

// Changes come in bursts (an extraction beside another program) and from other processes; each
// is heard at the next lookup, and so is every change after a burst larger than the desktop
// takes in at once.
TEST_F(KnownFolders, ChangesInBurstsAndFromOtherProcessesAreHeard) {
  const fs::path dir = root / "burst";
  fs::create_directories(dir);
  std::ofstream(dir / "first.txt") << "1";
  EXPECT_EQ(find("C:\\burst\\FIRST.TXT").name, "first.txt");
  for (int i = 0; i < 500; i++) std::ofstream(dir / ("n" + std::to_string(i))) << i;
  EXPECT_EQ(find("C:\\burst\\N499").name, "n499");
  fs::remove(dir / "n7");
  EXPECT_FALSE(find("C:\\burst\\n7").exists);
  const std::string command = "mv '" + (dir / "n8").string() + "' '" + (dir / "Moved").string() +
                              "' && mkdir '" + (dir / "Sub").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(find("C:\\burst\\n8").exists);
  EXPECT_EQ(find("C:\\burst\\moved").name, "Moved");
  const Found sub = find("C:\\burst\\SUB");
  EXPECT_EQ(sub.name, "Sub");
  EXPECT_TRUE(sub.attributes & FILE_ATTRIBUTE_DIRECTORY);
  // Made through the desktop, then removed by another process.
  HFILE file = _lcreat("C:\\burst\\Made.txt", 0);
  ASSERT_NE(file, HFILE_ERROR);
  _lclose(file);
  EXPECT_TRUE(find("C:\\burst\\made.TXT").exists);
  ASSERT_EQ(std::system(("rm '" + (dir / "Made.txt").string() + "'").c_str()), 0);
  EXPECT_FALSE(find("C:\\burst\\made.TXT").exists);
}

// The shared ring that spares the desktop a read of an empty change queue is used wherever the
// system offers one, unless the environment turns it off; the suite runs both ways.
TEST_F(KnownFolders, TheChangeRingIsUsedWhereTheSystemHasOne) {
  std::ofstream(root / "x") << "x";
  ASSERT_TRUE(find("C:\\x").exists);
  ASSERT_TRUE(find("C:\\X").exists);
  const char* off = std::getenv("SFX_DESKTOP_NO_RING");
  if (off && off[0] == '1') {
    EXPECT_FALSE(desktop::ring_in_use());
    return;
  }
  // Offered means: set up as the desktop sets it up, with the features it needs.
  io_uring_params p{};
  p.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG | IORING_SETUP_CQSIZE;
  p.cq_entries = 64;
  int fd = static_cast<int>(syscall(__NR_io_uring_setup, 1, &p));
  const bool offered =
      fd >= 0 && (p.features & IORING_FEAT_SINGLE_MMAP) && (p.features & IORING_FEAT_NODROP);
  if (fd >= 0) close(fd);
  EXPECT_EQ(desktop::ring_in_use(), offered);
}

// A remembered folder is found by every spelling Windows takes for it, and only by those: a
// folder named as a device is the device.
TEST_F(KnownFolders, ARememberedFolderIsFoundByEverySpellingOfItsPath) {
  ASSERT_TRUE(CreateDirectoryA("C:\\a", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\a\\b", nullptr));
  fs::create_directories(root / "a/nul/x");
  // Now remembered, both of them.
  ASSERT_TRUE(find("C:\\a\\b").exists);
  ASSERT_TRUE(find("C:\\a\\nul\\x").exists);
  const struct {
    const char* looked_up;
    bool exists;
    bool folder;
    const char* name;
  } cases[] = {
      {"C:\\a\\b", true, true, "b"},        {"c:/a/b", true, true, "b"},
      {"C:\\a\\b.", true, true, "b"},       {"C:\\a\\b .", true, true, "b"},
      {"C:\\a\\.\\b", true, true, "b"},     {"C:\\a\\\\b", true, true, "b"},
      {"C:\\a\\x\\..\\b", true, true, "b"}, {"C:\\A\\B", true, true, "b"},
      {"C:\\a\\b*", true, true, "b"},       {"C:\\a\\b\\", false, false, ""},
      {"C:\\a\\b\\c", false, false, ""},    {"C:\\a\\nul", true, false, "nul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.looked_up);
    const Found f = find(c.looked_up);
    EXPECT_EQ(f.exists, c.exists);
    if (!c.exists) continue;
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ((f.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
  }
}

}  // namespace
