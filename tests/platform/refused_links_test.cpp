// Links refused below a folder, as sfxtool extract asks: the program's answers are those of any
// other folder, no call below the folder passes through a symbolic link, however it got there or
// whenever it was swapped in, and the first link met is named and stops every later write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What FindFirstFileA says of a name, as one line: nothing, or the kind, name and size.
std::string find(const char* name) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(name, &data);
  if (search == INVALID_HANDLE_VALUE) return "none";
  FindClose(search);
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return std::string(folder ? "folder " : "file ") + data.cFileName +
         (folder ? "" : " " + std::to_string(data.nFileSizeLow));
}

bool make_file(const char* name, const std::string& text) {
  HFILE file = _lcreat(name, 0);
  if (file == HFILE_ERROR) return false;
  const bool written = _lwrite(file, text.data(), static_cast<UINT>(text.size())) == text.size();
  FILETIME time{0x12345678, 0x01D00000};
  const bool timed = SetFileTime(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), nullptr,
                                 &time, &time) != FALSE;
  return _lclose(file) == 0 && written && timed;
}

std::string read_file(const char* name) {
  HFILE file = _lopen(name, OF_READ);
  if (file == HFILE_ERROR) return "cannot open";
  char buffer[64];
  const UINT n = _lread(file, buffer, sizeof buffer);
  _lclose(file);
  return n == static_cast<UINT>(HFILE_ERROR) ? "cannot read" : std::string(buffer, n);
}

class RefusedLinks : public DriveFolderTest {
 protected:
  // A fresh desktop on a fresh folder t/ under the drive, with links refused below t/ or not.
  void start(bool refusing) {
    desktop::reset();
    fs::remove_all(root / "t");
    fs::create_directories(root / "t");
    desktop::map_drive('C', root.string());
    if (refusing) desktop::refuse_links_below((root / "t").string());
  }
};

// One run of folders and files made, looked up in other cases, read, and changed by another
// program between the calls; each answer as a line.
std::vector<std::string> ordinary_run(const fs::path& t) {
  std::vector<std::string> said;
  const auto say = [&said](const std::string& call, const std::string& answer) {
    said.push_back(call + ": " + answer);
  };
  for (const char* folder : {"C:\\t\\A", "C:\\t\\a", "C:\\t\\A\\b", "C:\\t\\a\\B\\c"})
    say(std::string("CreateDirectoryA ") + folder, CreateDirectoryA(folder, nullptr) ? "1" : "0");
  say("find C:\\t\\a\\B", find("C:\\t\\a\\B"));
  say("make C:\\t\\a\\b\\File.txt", make_file("C:\\t\\a\\b\\File.txt", "hello") ? "1" : "0");
  say("find C:\\t\\A\\B\\FILE.TXT", find("C:\\t\\A\\B\\FILE.TXT"));
  say("read C:\\t\\a\\b\\file.txt", read_file("C:\\t\\a\\b\\file.txt"));
  std::ofstream(t / "A/b/new.txt") << "from outside";
  say("find C:\\t\\a\\b\\NEW.txt", find("C:\\t\\a\\b\\NEW.txt"));
  fs::rename(t / "A/b", t / "A/z");
  say("find C:\\t\\A\\b\\c", find("C:\\t\\A\\b\\c"));
  say("find C:\\t\\A\\z\\c", find("C:\\t\\A\\z\\c"));
  // A folder renamed over a remembered one, which goes.
  fs::create_directories(t / "A/other/inner");
  fs::rename(t / "A/other", t / "A/z/c");
  say("find C:\\t\\a\\z\\c\\inner", find("C:\\t\\a\\z\\c\\inner"));
  say("find C:\\t\\A\\z\\c", find("C:\\t\\A\\z\\c"));
  say("make C:\\t\\a\\z\\c\\g.txt", make_file("C:\\t\\a\\z\\c\\g.txt", "g") ? "1" : "0");
  say("make C:\\t\\a\\b\\h.txt", make_file("C:\\t\\a\\b\\h.txt", "h") ? "1" : "0");
  fs::remove_all(t / "A/z/c");
  std::ofstream(t / "A/z/c") << "a file now";
  say("find C:\\t\\a\\z\\c", find("C:\\t\\a\\z\\c"));
  say("CreateDirectoryA C:\\t\\a\\z\\c\\d",
      CreateDirectoryA("C:\\t\\a\\z\\c\\d", nullptr) ? "1" : "0");
  say("make C:\\t\\a\\z\\c\\x", make_file("C:\\t\\a\\z\\c\\x", "x") ? "1" : "0");
  say("find C:\\t\\a\\z\\n*.txt", find("C:\\t\\a\\z\\n*.txt"));
  say("find C:\\t\\a\\missing\\deeper", find("C:\\t\\a\\missing\\deeper"));
  // The folder itself renamed, and removed, and made again each time.
  for (bool renamed : {true, false}) {
    if (renamed) fs::rename(t, t.string() + "-old");
    fs::remove_all(t);
    fs::create_directories(t);
    say("find C:\\t\\A", find("C:\\t\\A"));
    say("CreateDirectoryA C:\\t\\A", CreateDirectoryA("C:\\t\\A", nullptr) ? "1" : "0");
    say("make C:\\t\\A\\f.txt", make_file("C:\\t\\A\\f.txt", "again") ? "1" : "0");
    say("find C:\\t\\a\\F.txt", find("C:\\t\\a\\F.txt"));
  }
  fs::remove_all(t.string() + "-old");
  return said;
}

TEST_F(RefusedLinks, TheProgramsAnswersAreThoseOfAnyFolder) {
  start(false);
  const std::vector<std::string> plain = ordinary_run(root / "t");
  start(true);
  EXPECT_EQ(ordinary_run(root / "t"), plain);
  EXPECT_EQ(desktop::link_refused(), "");
}

TEST_F(RefusedLinks, NoCallPassesThroughALinkAndTheFirstIsNamed) {
  struct Case {
    const char* what;
    std::function<std::string()> call;
    const char* answer;
    const char* link;  // below t/, or empty: none is named
  };
  const Case cases[] = {
      {"a lookup through a folder link finds nothing", [] { return find("C:\\t\\dir\\f.txt"); },
       "none", "dir"},
      {"... in any case", [] { return find("C:\\t\\DIR\\F.TXT"); }, "none", "dir"},
      {"... and lists nothing", [] { return find("C:\\t\\dir\\*"); }, "none", "dir"},
      {"a lookup of a folder link tells what it names", [] { return find("C:\\t\\dir"); },
       "folder dir", ""},
      {"a lookup of a file link tells what it names", [] { return find("C:\\t\\file.txt"); },
       "file file.txt 9", ""},
      {"a folder made through a link",
       [] { return std::to_string(CreateDirectoryA("C:\\t\\dir\\new", nullptr)); }, "0", "dir"},
      {"a folder asked for where a link lies",
       [] { return std::to_string(CreateDirectoryA("C:\\t\\dir", nullptr)); }, "0", "dir"},
      {"a file made through a folder link",
       [] { return std::to_string(make_file("C:\\t\\dir\\f.txt", "written")); }, "0", "dir"},
      {"a file made over a file link",
       [] { return std::to_string(make_file("C:\\t\\file.txt", "written")); }, "0", "file.txt"},
      {"a file read through a folder link", [] { return read_file("C:\\t\\dir\\f.txt"); },
       "cannot open", "dir"},
      {"a link below a folder the desktop remembers",
       [] {
         find("C:\\t\\a");
         find("C:\\t\\a");
         return std::to_string(make_file("C:\\t\\a\\l\\f.txt", "written"));
       },
       "0", "a/l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(true);
    fs::remove_all(root / "outside");
    fs::create_directories(root / "outside/sub");
    std::ofstream(root / "outside/f.txt") << "untouched";
    fs::create_directory_symlink("../outside", root / "t/dir");
    fs::create_symlink("../outside/f.txt", root / "t/file.txt");
    fs::create_directories(root / "t/a");
    fs::create_directory_symlink("../../outside", root / "t/a/l");
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_EQ(desktop::link_refused(), *c.link ? (root / "t" / c.link).string() : "");
    EXPECT_EQ(slurp(root / "outside/f.txt"), "untouched");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 2);
  }
}

TEST_F(RefusedLinks, AfterALinkNothingMoreIsWrittenBelowTheFolder) {
  start(true);
  fs::create_directories(root / "outside");
  fs::create_directory_symlink("../outside", root / "t/dir");
  ASSERT_TRUE(CreateDirectoryA("C:\\t\\a", nullptr));
  EXPECT_EQ(find("C:\\t\\dir\\f.txt"), "none");
  EXPECT_FALSE(make_file("C:\\t\\ok.txt", "no"));
  EXPECT_FALSE(CreateDirectoryA("C:\\t\\a\\b", nullptr));
  // Lookups still answer, and the rest of the drive is the program's as before.
  EXPECT_EQ(find("C:\\t\\a"), "folder a");
  EXPECT_TRUE(make_file("C:\\beside.txt", "yes"));
  EXPECT_EQ(desktop::link_refused(), (root / "t/dir").string());
  EXPECT_FALSE(fs::exists(root / "t/ok.txt"));
}

// Another thread exchanges a folder of the target with a link to a folder outside it while the
// program makes folders and files in it and looks them up; each round starts afresh, since the
// first link met stops the writes, and only once the exchanges have begun.
TEST_F(RefusedLinks, ASwapOnTheWayNeverLeadsOutside) {
  const fs::path sub = root / "t/sub", slot = root / "t/slot", outside = root / "outside";
  fs::create_directories(outside);
  for (int round = 0; round < 150; round++) {
    start(true);
    fs::create_directories(sub);
    fs::create_directory_symlink("../outside", slot);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      while (!stop)
        if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, slot.c_str(), RENAME_EXCHANGE) == 0) swaps++;
    });
    while (swaps == 0) std::this_thread::yield();
    for (int i = 0; i < 8; i++) {
      const std::string folder = "C:\\t\\sub\\d" + std::to_string(i);
      if (!CreateDirectoryA(folder.c_str(), nullptr)) break;
      find(folder.c_str());
      if (!make_file((folder + "\\f.txt").c_str(), "data")) break;
      if (!make_file(("C:\\t\\sub\\f" + std::to_string(i) + ".txt").c_str(), "data")) break;
    }
    stop = true;
    swapper.join();
    ASSERT_TRUE(fs::is_empty(outside)) << "round " << round;
  }
}

}  // namespace
