// Archives made from folders: what is taken in, what is refused, how entries are encoded, and
// the DOS times they carry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "builder/dos_time.h"
#include "builder/file_io.h"
#include "builder/folder_scan.h"
#include "builder/tool_error.h"
#include "builder/zip_intake.h"
#include "builder/zip_format.h"
#include "builder/zip_writer.h"
#include "tests/builder/test_files.h"

namespace {

// Makes the parent folders first, so a case can name a deep path without preparing it. Folders
// that exist already are no error.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  write_bytes(path.string(), text_bytes(text));
}

// Keeps the order of the items, because the tests check the order as well as the names.
std::vector<std::string> names_of(const std::vector<FolderItem>& items) {
  std::vector<std::string> names;
  for (const FolderItem& item : items) names.push_back(item.name);
  return names;
}

// The message of the ToolError that `action` throws, or "" when it throws none.
std::string failure_of(const std::function<void()>& action) {
  // Only ToolError is caught. Any other exception goes on to gtest and fails the test there.
  try {
    action();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "";
}

TEST(FolderScan, FoldersMergeAndEachFolderComesBeforeWhatItHolds) {
  TempDir dir;
  write_text(dir.path() / "one/x/1.txt", "1");
  write_text(dir.path() / "one/top.txt", "top");
  write_text(dir.path() / "two/x/2.txt", "2");
  fs::create_directories(dir.path() / "two/y");
  // A link to a file outside its own folder. It is to be archived as the file it points to, under
  // the link's name.
  fs::create_symlink(dir.path() / "one/top.txt", dir.path() / "two/link.txt");
  // The second folder is given with a slash at its end, which must not change the names of its
  // entries.
  const std::vector<FolderItem> items = scan_folders({dir / "one", dir / "two/"});
  // The second folder's x/ is the first's; what it adds comes in its own turn.
  EXPECT_EQ(names_of(items),
            (std::vector<std::string>{"top.txt", "x/", "x/1.txt", "link.txt", "x/2.txt", "y/"}));
  EXPECT_EQ(items[3].size, 3u);  // the link's target
  // The folder y/ holds nothing and still gets an item; otherwise it would be lost in the archive.
  EXPECT_TRUE(items[5].folder);
}

TEST(FolderScan, RefusesWhatCannotBecomeOneArchive) {
  TempDir dir;
  // Each make builds its tree below the path it is given, and folders lists what is then scanned,
  // relative to that path. In the second row loop/in/up points back to loop, so a scan that
  // followed links without a check would not end.
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> folders;
    std::string message;
  } cases[] = {
      {"one name in two folders",
       [](const fs::path& d) {
         write_text(d / "a/same.txt", "a");
         write_text(d / "b/same.txt", "b");
       },
       {"a", "b"},
       "'same.txt' is in both"},
      {"a link back up",
       [](const fs::path& d) {
         fs::create_directories(d / "loop/in");
         fs::create_directory_symlink(d / "loop", d / "loop/in/up");
       },
       {"loop"},
       "leads back into a folder that holds it"},
      {"a pipe",
       [](const fs::path& d) { mkfifo((d / "fifo/p").c_str(), 0600); },
       {"fifo"},
       "is neither a file nor a folder"},
      {"a file for a folder",
       [](const fs::path& d) { write_text(d / "plain.txt", ""); },
       {"plain.txt"},
       "is not a folder"},
      {"a dangling link",
       [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "dangling/l"); },
       {"dangling"},
       "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A folder for each case, named after its label, keeps the trees apart.
    const fs::path here = dir.path() / c.label;
    fs::create_directories(here);
    // mkfifo and create_symlink don't make parent folders, so these two must exist first. The
    // other cases get them too, but don't scan them.
    for (const char* sub : {"fifo", "dangling"}) fs::create_directories(here / sub);
    c.make(here);
    std::vector<std::string> folders;
    // Made into full paths because the scan runs inside the test program, whose current folder is
    // not the temporary one.
    for (const std::string& f : c.folders) folders.push_back((here / f).string());
    // When nothing is thrown the text is "", in which no message is found, so a missing refusal
    // fails the check too.
    EXPECT_NE(failure_of([&] { scan_folders(folders); }).find(c.message), std::string::npos);
  }
}

// Makes an item without touching the disk. A slash at the end of the name makes it a folder, as in
// the names a scan gives. The source need not exist, since these tests are about names and sizes.
FolderItem item(const std::string& name, uint64_t size = 0) {
  FolderItem i;
  i.name = name;
  // The test for an empty name comes first because back() on an empty string is undefined.
  i.folder = !name.empty() && name.back() == '/';
  i.size = size;
  i.source = "/src/" + name;
  return i;
}

// What check_extractable throws, or the name problems it returns, one to a line.
std::string refusal_of(const std::vector<FolderItem>& items) {
  std::string problems;
  const std::string thrown = failure_of([&] {
    for (const std::string& p : check_extractable(items)) problems += p + "\n";
  });
  return thrown.empty() ? problems : thrown;
}

TEST(CheckExtractable, RefusesWhatTheStubOrWindowsCannotTake) {
  const std::string long_name = std::string(196, 'n') + ".txt";  // 200 bytes
  const struct {
    std::vector<FolderItem> items;
    std::string message;  // "" for accepted
  } cases[] = {
      // Names are measured once they are in the target code page (BuildFromFolders below).
      {{item("x" + long_name)}, ""},
      {{item("big.bin", 0xFFFFFFFFull)}, ""},
      {{item("big.bin", 0x100000000ull)}, "is 4 GiB or larger"},
      {{item("a.bin", 0x80000000ull), item("b.bin", 0x80000000ull)}, "more than 4 GiB together"},
      {{item("back\\slash")}, "holds '\\', which Windows reads as a folder separator"},
      {{item("dots./"), item("dots./x.txt")}, "'dots./' ends in a dot or blank"},
      {{item("blank.txt ")}, "ends in a dot or blank"},
      // Characters and devices that Windows refuses are found by the entry check, in every
      // archive, with the rest (BuildFromFolders.EveryNameProblemOfATreeComesInOneError).
      {{item("dir/a:b.txt")}, ""},
      {{item("dir/CON.txt")}, ""},
      {{item("dir/console.txt"), item("dir/com10")}, ""},
      {{item("Docs/"), item("docs")}, "differ only in case"},
      {{item("Ünits/"), item("üNITS/")}, "differ only in case"},
      // Files are compared with every other name check once the names are in the target code
      // page (TargetCodePage tests).
      {{item("Readme"), item("README")}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.back().name);
    const std::string failure = refusal_of(c.items);
    if (c.message.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
  }
  // Every name problem is returned, none thrown, so that the build lists them all.
  EXPECT_EQ(check_extractable({item("x./"), item("Docs/"), item("docs/"), item("b\\c"), item("d ")})
                .size(),
            4u);
  std::vector<FolderItem> many(65535, item("f"));
  for (size_t i = 0; i < many.size(); ++i) many[i].name = "f" + std::to_string(i);
  EXPECT_EQ(refusal_of(many), "");
  many.push_back(item("one-too-many"));
  EXPECT_NE(refusal_of(many).find("at most 65535 entries"), std::string::npos);
}

Bytes zip_of(const std::vector<FolderItem>& items, const ZipWriteSettings& settings) {
  MemoryOutput out;
  write_folder_zip(out, items, settings);
  return out.bytes;
}

TEST(WriteZip, EachFileIsDeflatedOnlyWhereThatMakesItSmaller) {
  TempDir dir;
  std::string noise(5000, '\0');
  uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  write_text(dir.path() / "src/text.txt", std::string(5000, 't'));
  write_text(dir.path() / "src/noise.bin", noise);
  write_text(dir.path() / "src/empty.txt", "");
  fs::create_directories(dir.path() / "src/folder");
  const std::vector<FolderItem> items = scan_folders({dir / "src"});
  for (int level : {0, 1, 9}) {
    SCOPED_TRACE(level);
    ZipWriteSettings settings;
    settings.level = level;
    const Bytes written = zip_of(items, settings);
    FileView view(written);
    const IntakeArchive zip = take_in_zip(view);
    ASSERT_EQ(zip.entries.size(), 4u);
    std::map<std::string, uint16_t> methods;
    for (const IntakeEntry& e : zip.entries) methods[e.name] = e.method;
    EXPECT_EQ(methods["text.txt"], level ? METHOD_DEFLATED : METHOD_STORED);
    EXPECT_EQ(methods["noise.bin"], METHOD_STORED);
    EXPECT_EQ(methods["empty.txt"], METHOD_STORED);
    EXPECT_EQ(methods["folder/"], METHOD_STORED);
    EXPECT_EQ(zip.total_uncompressed, 10000u);
  }
}

TEST(WriteZip, EncryptionHeadersAreRandom) {
  TempDir dir;
  write_text(dir.path() / "src/a.txt", "the same file, twice");
  const std::vector<FolderItem> items = scan_folders({dir / "src"});
  ZipWriteSettings settings;
  settings.password = "secret";
  const Bytes first = zip_of(items, settings);
  const Bytes second = zip_of(items, settings);
  FileView view(first);
  const IntakeArchive zip = take_in_zip(view);
  ASSERT_TRUE(zip.entries[0].encrypted);
  const size_t data = zip.entries[0].data_offset;
  EXPECT_NE(Bytes(first.begin() + data, first.begin() + data + 11),
            Bytes(second.begin() + data, second.begin() + data + 11));
}

TEST(DosTime, LocalTimeTruncatedToTwoSecondsAndClampedToTheFieldsRange) {
  const char* old_zone = std::getenv("TZ");
  // Copied because setenv may change or free the text that getenv points to. Afterwards old_zone
  // only tells whether the variable was set.
  const std::string saved = old_zone ? old_zone : "";
  // The rule is written out, so no zone files are needed: one hour ahead of UTC, and summer time
  // from the last Sunday in March to the last Sunday in October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Makes the C library take up the new value of TZ.
  tzset();
  const struct {
    std::time_t moment;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {1420711297, 2015, 1, 8, 11, 1, 36},     // 10:01:37 UTC, winter: one hour on, odd second down
      {1436950801, 2015, 7, 15, 11, 0, 0},     // 09:00:01 UTC, summer: two hours on
      {315529200, 1980, 1, 1, 0, 0, 0},        // 1979-12-31 23:00 UTC is already 1980 here
      {315529199, 1980, 1, 1, 0, 0, 0},        // a second earlier: clamped up
      {0, 1980, 1, 1, 0, 0, 0},                // 1970
      {4354819200, 2107, 12, 31, 23, 59, 58},  // 2108: clamped down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    const DosTime t = dos_time_of(c.moment);
    // Seven bits of years since 1980, four of month, five of day. The first row gives 35 << 9 | 1
    // << 5 | 8 = 17960.
    EXPECT_EQ(t.date, (c.year - 1980) << 9 | c.month << 5 | c.day);
    // Five bits are too few for 60 seconds, so the field counts pairs. The first row gives 11 <<
    // 11 | 1 << 5 | 18 = 22578.
    EXPECT_EQ(t.time, c.hour << 11 | c.minute << 5 | c.second / 2);
  }
  // The zone belongs to the whole process, so it has to be put back for the tests that run after
  // this one.
  if (old_zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // An empty TZ is not the same as none, so a variable that wasn't there is removed again.
    unsetenv("TZ");
  }
  tzset();
}

TEST(BuildFromFolders, MistakesAndRefusalsReachTheUser) {
  TempDir dir;
  write_text(dir.path() / "src/a.txt", "a");
  write_text(dir.path() / "in.zip", "");
  write_text(dir.path() / "long" / (std::string(201, 'l')), "");
  const struct {
    const char* arguments;
    int exit_code;
    const char* message;
  } cases[] = {
      {"-o x.exe --zip in.zip src", 64, "give --zip ARCHIVE or FOLDERs, not both"},
      {"-o x.exe", 64, "no archive given"},
      {"-o x.exe --level 13 src", 64, "--level takes a number from 0 to 12"},
      {"-o x.exe --level 1x src", 64, "--level takes a number from 0 to 12"},
      {"-o x.exe --jobs 0 src", 64, "--jobs takes a number of threads"},
      {"-o x.exe --zip in.zip --level 3", 64, "is for an archive made from FOLDERs"},
      {"-o x.exe --password '' src", 64, "needs a non-empty password"},
      {"-o x.exe long", 2, "is 201 bytes long; the stub takes names of at most 200"},
      {"-o x.exe missing", 2, "cannot read 'missing'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run_shell(sfxtool(std::string("build ") + c.arguments), dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "x.exe"));
  }
}

}  // namespace
