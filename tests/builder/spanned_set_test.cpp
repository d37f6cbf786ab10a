// Sets of disks: "sfxtool build --span" lays a self-extractor out on disks, "sfxtool extract"
// reads them back disk by disk with the stub's own code, and other tools read the volumes as a
// split archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/builder/terminal_run.h"
#include "tests/builder/test_files.h"

namespace {

std::string label_of(int disk) {
  char label[32];
  std::snprintf(label, sizeof label, "PKBACK# %03d", disk);
  return label;
}

class SpannedSet : public ::testing::Test {
 protected:
  // src/: an incompressible file, text, many small files whose headers fall on every kind of
  // place, an empty file and an empty folder.
  void SetUp() override {
    fs::create_directories(dir.path() / "src/sub/deeper");
    fs::create_directories(dir.path() / "src/empty");
    write_bytes(dir / "src/random.bin", random_bytes(150000, 1));
    std::string text;
    for (int i = 0; i < 6000; i++) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    write_bytes(dir / "src/sub/text.txt", text_bytes(text));
    for (int i = 0; i < 40; i++)
      write_bytes(dir / ("src/sub/deeper/f" + std::to_string(i) + ".bin"),
                  random_bytes(static_cast<size_t>(i * 97), 100 + i));
    write_bytes(dir / "src/zero.txt", {});
    // Records without data between them, so that volumes end where a header would be cut.
    fs::create_directories(dir.path() / "src/many");
    for (int i = 0; i < 150; i++)
      write_bytes(dir / ("src/many/" + std::string(90, 'n') + std::to_string(i) + ".txt"), {});
  }

  static Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(generator());
    return b;
  }

  CommandResult run(const std::string& command) { return run_shell(command, dir.path()); }

  // The disk folders of a set, in order.
  std::vector<fs::path> disks(const std::string& set) {
    std::vector<fs::path> found;
    for (int n = 1; fs::is_directory(dir.path() / set / ("disk" + std::to_string(n))); n++)
      found.push_back(dir.path() / set / ("disk" + std::to_string(n)));
    return found;
  }

  // Every volume file fits the disk size, and so do disk 1's files together; each disk carries
  // its label.
  void expect_disks_fit(const std::string& set, uint64_t size, const std::string& out) {
    const std::vector<fs::path> folders = disks(set);
    ASSERT_FALSE(folders.empty());
    for (size_t n = 0; n < folders.size(); n++) {
      uint64_t used = 0;
      for (const auto& file : fs::directory_iterator(folders[n])) {
        if (file.path().filename() == ".windows-label") continue;
        EXPECT_LE(file.file_size(), size) << file.path();
        used += file.file_size();
      }
      EXPECT_LE(used, size) << folders[n];
      const std::string label = label_of(static_cast<int>(n + 1));
      EXPECT_EQ(slurp(folders[n] / ".windows-label"), label);
      EXPECT_NE(out.find("disk" + std::to_string(n + 1) + ": " + label), std::string::npos) << out;
    }
  }

  // No record of the archive is cut by a volume's end: each local header with its name, extra
  // field and encryption header, each data descriptor, central header and the end record lie
  // within one volume. Only entries' data goes on from one disk to the next.
  void expect_records_whole(const std::string& set, const std::string& volume) {
    Bytes all;
    std::vector<size_t> ends;  // where each volume ends in `all`
    for (const fs::path& disk : disks(set)) {
      const Bytes part = read_bytes((disk / volume).string());
      all.insert(all.end(), part.begin(), part.end());
      ends.push_back(all.size());
    }
    const auto whole = [&](size_t from, size_t size, const std::string& what) {
      ASSERT_LE(from + size, all.size()) << what;
      for (size_t end : ends)
        EXPECT_FALSE(from < end && end < from + size) << what << " is cut at " << end;
    };
    const auto u16 = [&](size_t at) { return static_cast<size_t>(all[at] | all[at + 1] << 8); };
    const auto u32 = [&](size_t at) {
      return static_cast<size_t>(u16(at)) | static_cast<size_t>(u16(at + 2)) << 16;
    };
    size_t pos = 4;  // after the spanning signature
    int records = 0;
    while (pos + 4 <= all.size() && u32(pos) == 0x04034B50) {
      const size_t flags = u16(pos + 6);
      const size_t head = 30 + u16(pos + 26) + u16(pos + 28) + ((flags & 1) ? 12 : 0);
      whole(pos, head, "local header " + std::to_string(++records));
      pos += 30 + u16(pos + 26) + u16(pos + 28) + u32(pos + 18);
      if (flags & 8) {
        whole(pos, 16, "a data descriptor");
        pos += 16;
      }
    }
    EXPECT_GT(records, 40);
    while (pos + 4 <= all.size() && u32(pos) == 0x02014B50) {
      whole(pos, 46 + u16(pos + 28) + u16(pos + 30) + u16(pos + 32), "a central header");
      pos += 46 + u16(pos + 28) + u16(pos + 30) + u16(pos + 32);
    }
    ASSERT_LE(pos + 4, all.size());
    EXPECT_EQ(u32(pos), 0x06054B50u) << "the end record follows the central directory";
    whole(pos, all.size() - pos, "the end record");
  }

  void expect_extracts_to_source(const std::string& program, const std::string& more = "") {
    fs::remove_all(dir.path() / "out");
    const CommandResult r = run(sfxtool("extract " + program + " -d out " + more) + " </dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const CommandResult same = run("diff -r src out");
    EXPECT_EQ(same.exit_code, 0) << same.out;
  }

  // The volumes renamed as a split archive (.z01, ..., .zip) and joined by zip: what tools that
  // read split archives find in them.
  void expect_valid_split_archive(const std::string& set, const std::string& volume) {
    const std::vector<fs::path> folders = disks(set);
    fs::create_directories(dir.path() / "split");
    for (size_t n = 0; n < folders.size(); n++) {
      char name[16];
      std::snprintf(name, sizeof name, "set.z%02u", static_cast<unsigned>(n + 1));
      fs::copy_file(folders[n] / volume,
                    dir.path() / "split" / (n + 1 == folders.size() ? "set.zip" : name));
    }
    const CommandResult joined =
        run("cd split && zip -q -s 0 set.zip --out joined.zip && "
            "unzip -q -d ../joined joined.zip && cd .. && "
            "diff -r src joined");
    EXPECT_EQ(joined.exit_code, 0) << joined.out << joined.err;
    fs::remove_all(dir.path() / "split");
    fs::remove_all(dir.path() / "joined");
  }

  // What sfxtool made for its own use and left in the test's folder, at any depth.
  std::vector<std::string> temporaries() {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(dir.path()))
      if (item.path().filename().string().find(".sfxtool-") != std::string::npos)
        found.push_back(item.path().string());
    return found;
  }

  // A mkfs.fat that fails, first on the PATH of a command line.
  std::string with_failing_mkfs(const std::string& command) {
    fs::create_directories(dir.path() / "bin");
    write_bytes(dir / "bin/mkfs.fat", text_bytes("#!/bin/sh\nexit 1\n"));
    fs::permissions(dir.path() / "bin/mkfs.fat", fs::perms::owner_all);
    return "PATH=\"$PWD/bin:$PATH\" " + command;
  }

  TempDir dir;
};

TEST_F(SpannedSet, SetsFromFoldersExtractToTheSourceTree) {
  struct Case {
    const char* name;
    std::string options;
    uint64_t size;
    const char* program;
    const char* volume;  // empty: .EXE volumes, not a split archive of the usual kind
    size_t at_least;     // disks
  };
  const Case cases[] = {
      {".ZIP volumes", "--span 40k", 40 * 1024, "SETUP.EXE", "SETUP.ZIP", 5},
      {".EXE volumes under another name", "--span 41000 --exe-volumes --name INSTALL.EXE", 41000,
       "INSTALL.EXE", "", 5},
      {"encrypted entries", "--span 64k --password secret", 64 * 1024, "SETUP.EXE", "SETUP.ZIP", 3},
      {"everything on disk 1", "--span 2m", 2 * 1048576, "SETUP.EXE", "SETUP.ZIP", 1},
      {"a program name in small letters", "--span 2m --name install.exe", 2 * 1048576,
       "install.exe", "install.ZIP", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "set");
    const CommandResult built = run(sfxtool("build -o set " + c.options + " src"));
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_GE(disks("set").size(), c.at_least);
    expect_disks_fit("set", c.size, built.out);
    expect_extracts_to_source(
        std::string("set/disk1/") + c.program,
        c.options.find("password") != std::string::npos ? "--password secret" : "");
    if (c.volume[0]) expect_records_whole("set", c.volume);
    if (c.volume[0] && c.options.find("password") == std::string::npos)
      expect_valid_split_archive("set", c.volume);
  }
}

// The data is copied a piece at a time and volumes are far larger than a piece: each piece's
// end, and each volume's, falls inside an entry's data.
TEST_F(SpannedSet, VolumesOfManyReadPiecesHoldTheirDataWhole) {
  write_bytes(dir / "src/large.bin", random_bytes(1600000, 7));
  const struct {
    const char* name;
    std::string options;
    const char* volume;  // empty: .EXE volumes
  } cases[] = {
      {".ZIP volumes", "--span 600k", "SETUP.ZIP"},
      {".EXE volumes", "--span 600k --exe-volumes", ""},
      {"encrypted entries", "--span 700k --password secret", "SETUP.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "set");
    const CommandResult built = run(sfxtool("build -o set " + c.options + " src"));
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_GE(disks("set").size(), 3u);
    expect_disks_fit("set", c.options.find("700k") != std::string::npos ? 700 << 10 : 600 << 10,
                     built.out);
    const bool encrypted = c.options.find("password") != std::string::npos;
    expect_extracts_to_source("set/disk1/SETUP.EXE", encrypted ? "--password secret" : "");
    if (c.volume[0]) expect_records_whole("set", c.volume);
    if (c.volume[0] && !encrypted) expect_valid_split_archive("set", c.volume);
  }
}

// A build that fails after the set was begun leaves no disk and nothing of its own: not beside
// the set, not in the empty folder that was to take it, not the folders made on the way to it.
TEST_F(SpannedSet, ASetThatFailsWhileItIsWrittenLeavesNothing) {
  if (!have_tool("mcopy")) return;
  fs::create_directories(dir.path() / "there");
  for (const char* output : {"set", "there", "new/deeper/set"}) {
    SCOPED_TRACE(output);
    const CommandResult r = run(with_failing_mkfs(
        sfxtool("build -o " + std::string(output) + " --span floppy --images src")));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("sfxtool: mkfs.fat failed"), std::string::npos) << r.err;
    EXPECT_EQ(temporaries(), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(dir.path() / "set"));
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "there"));
  }
}

// The parts of a split archive are joined into a temporary file beside the output, which goes
// however the build ends.
TEST_F(SpannedSet, ASplitArchiveLeavesNoTemporaryFile) {
  fs::create_directories(dir.path() / "zips");
  ASSERT_EQ(run("cd src && zip -q -r -s 64k -P secret ../zips/split.zip .").exit_code, 0);
  const struct {
    const char* what;
    std::string arguments;
    int exit_code;
    const char* error;
  } cases[] = {
      {"one file", "-o setup.exe --password secret", 0, ""},
      {"a set", "-o set --span 50k --password secret", 0, ""},
      {"the wrong password", "-o setup.exe --password wrong", 2, "the password does not open"},
      {"the wrong password for a set", "-o set --span 50k --password wrong", 2,
       "the password does not open"},
      {"a disk too small", "-o set --span 20k", 2, "cannot hold the program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "set");
    fs::remove(dir.path() / "setup.exe");
    const CommandResult r = run(sfxtool("build --zip zips/split.zip " + c.arguments));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(temporaries(), std::vector<std::string>());
  }
}

TEST_F(SpannedSet, ASplitArchiveIsLaidOutAgainOnDisksOfTheSize) {
  // zip encrypts with data descriptors after the data; their encryption headers and descriptors
  // must stay whole on the new disks.
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
    fs::remove_all(dir.path() / "zips");
    fs::remove_all(dir.path() / "set");
    fs::create_directories(dir.path() / "zips");
    const std::string encrypt = password.empty() ? "" : " -P " + password;
    ASSERT_EQ(run("cd src && zip -q -r -s 64k" + encrypt + " ../zips/split.zip .").exit_code, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "zips/split.z01"));
    const CommandResult built = run(sfxtool("build -o set --span 50k --zip zips/split.zip"));
    ASSERT_EQ(built.exit_code, 0) << built.err;
    expect_disks_fit("set", 50 * 1024, built.out);
    expect_extracts_to_source("set/disk1/SETUP.EXE",
                              password.empty() ? "" : "--password " + password);
  }
}

TEST_F(SpannedSet, OnATerminalADiskThatIsNotThereIsAskedFor) {
  ASSERT_EQ(run(sfxtool("build -o set --span 64k src")).exit_code, 0);
  ASSERT_TRUE(fs::is_directory(dir.path() / "set/disk3"));
  fs::rename(dir.path() / "set/disk2", dir.path() / "elsewhere");
  const TerminalRun r = run_on_terminal(
      sfxtool("extract set/disk1/SETUP.EXE -d out"), dir.path(),
      {{"Disk 2 of the set: its folder or image (nothing to give up): ", "elsewhere\n"}});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(run("diff -r src out").exit_code, 0);
  // Given up, by an empty answer or by the end of input (Ctrl-D): the run ends as the user
  // chose, naming the disk on a row of its own.
  for (const std::string answer : {"\n", "\x04"}) {
    SCOPED_TRACE(answer == "\n" ? "empty answer" : "end of input");
    fs::remove_all(dir.path() / "out");
    const TerminalRun given_up = run_on_terminal(
        sfxtool("extract set/disk1/SETUP.EXE -d out"), dir.path(),
        {{"Disk 2 of the set: its folder or image (nothing to give up): ", answer}});
    EXPECT_EQ(given_up.exit_code, 1) << given_up.output;
    const std::vector<std::string> rows = screen_rows(given_up.output);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.rfind("sfxtool: disk 2 of the set was not found", 0) == 0;
    })) << given_up.output;
  }
}

TEST_F(SpannedSet, FloppyImagesHoldTheDisksFilesAndLabels) {
  if (!have_tool("mdir") || !have_tool("mlabel")) return;
  // Enough for two diskettes.
  write_bytes(dir / "src/large.bin", random_bytes(1600000, 7));
  const CommandResult built = run(sfxtool("build -o set --span floppy --images src"));
  ASSERT_EQ(built.exit_code, 0) << built.err;
  ASSERT_EQ(disks("set").size(), 2u);
  expect_disks_fit("set", 1457664, built.out);
  for (int n = 1; n <= 2; n++) {
    const std::string image = "set/disk" + std::to_string(n) + ".img";
    const CommandResult label = run("mlabel -s -i " + image + " ::");
    EXPECT_NE(label.out.find("Volume label is " + label_of(n)), std::string::npos) << label.out;
    const CommandResult listing = run("mdir -b -i " + image + " ::");
    EXPECT_NE(listing.out.find("SETUP.ZIP"), std::string::npos) << listing.out;
    if (n == 1) {
      EXPECT_NE(listing.out.find("SETUP.EXE"), std::string::npos) << listing.out;
    }
  }
  // The images as the later disks, the program from the first image.
  ASSERT_EQ(run("mkdir first && mcopy -n -i set/disk1.img '::*' first/").exit_code, 0);
  expect_extracts_to_source("first/SETUP.EXE", "--disk set/disk2.img");
}

// Full volumes leave a diskette no room for .windows-label: a real disk is made, as the help
// says, from the other files and a label of its own, and is then a disk of the set.
TEST_F(SpannedSet, ARealDisketteTakesTheFilesAndALabelButNotTheLabelFile) {
  if (!have_tool("mkfs.fat") || !have_tool("mcopy") || !have_tool("mlabel")) return;
  const CommandResult help = run(sfxtool("build --help"));
  EXPECT_NE(help.out.find("label it with\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("(mlabel -i /dev/fd0 ::\"PKBACK# 001\")"), std::string::npos);
  EXPECT_NE(help.out.find("(label A: PKBACK# 001)"), std::string::npos);

  write_bytes(dir / "src/large.bin", random_bytes(1600000, 7));
  ASSERT_EQ(run(sfxtool("build -o set --span floppy src")).exit_code, 0);
  ASSERT_EQ(disks("set").size(), 2u);
  for (int n = 1; n <= 2; n++) {
    SCOPED_TRACE("disk " + std::to_string(n));
    const std::string disk = "set/disk" + std::to_string(n);
    const std::string real = "real" + std::to_string(n) + ".img";
    if (n == 1) {
      // Full: the label file is one cluster too many.
      const CommandResult whole =
          run("mkfs.fat -C whole.img 1440 >/dev/null && mcopy -i whole.img " + disk + "/SETUP.* " +
              disk + "/.windows-label ::");
      EXPECT_NE(whole.exit_code, 0) << "the disk copied whole fits a diskette";
      fs::remove(dir.path() / "whole.img");
    }
    const CommandResult made =
        run("mkfs.fat -C " + real + " 1440 >/dev/null && mcopy -i " + real + " " + disk +
            "/SETUP.* :: && mlabel -i " + real + " ::\"" + label_of(n) + "\"");
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  ASSERT_EQ(run("mkdir first && mcopy -n -i real1.img '::*' first/").exit_code, 0);
  expect_extracts_to_source("first/SETUP.EXE", "--disk real2.img");
}

TEST_F(SpannedSet, ExtractNamesTheDiskItCannotFind) {
  ASSERT_EQ(run(sfxtool("build -o set --span 40k src")).exit_code, 0);
  const size_t count = disks("set").size();
  ASSERT_GE(count, 3u);
  struct Case {
    const char* name;
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {"a disk folder missing", "set/disk1/SETUP.EXE",
       "disk " + std::to_string(count) + " of the set was not found"},
      {"too few disks given", "set/disk1/SETUP.EXE --disk set/disk2",
       "disk 3 of the set was not found"},
      {"disks out of order", "set/disk1/SETUP.EXE --disk set/disk3 --disk set/disk2",
       "the disk given as disk 2 (set/disk3) is labelled as another disk of the set"},
  };
  fs::rename(dir.path() / "set" / ("disk" + std::to_string(count)), dir.path() / "last");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "out");
    const CommandResult r = run(sfxtool("extract " + c.arguments + " -d out") + " </dev/null");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("sfxtool: " + c.error), std::string::npos) << r.err;
    // What came before the missing disk is there.
    EXPECT_TRUE(fs::exists(dir.path() / "out/many")) << "nothing extracted";
  }
}

TEST_F(SpannedSet, BadRequestsGetOneLineAndNoOutput) {
  // Disks just larger than the program leave a few KiB on each.
  const uint64_t program = (built_stub().size() + 5 + 511) / 512 * 512;
  const std::string tight = std::to_string(program + 4096);
  // An archive whose one local header is larger than such a disk.
  ASSERT_EQ(run("python3 -c \"import zipfile; z = zipfile.ZipFile('wide.zip', 'w'); "
                "i = zipfile.ZipInfo('a.txt'); i.extra = b'\\x99\\x99' + (60000).to_bytes(2, "
                "'little') + bytes(60000); z.writestr(i, 'x'); z.close()\"")
                .exit_code,
            0);
  // Stored, more than 999 such disks' worth.
  fs::create_directories(dir.path() / "huge");
  write_bytes(dir / "huge/big.bin", Bytes(1000 * (program + 4096), 0));
  struct Case {
    const char* name;
    std::string arguments;
    std::string error;
  };
  const std::string small = std::to_string(program - 512);
  const Case cases[] = {
      {"a disk smaller than the program", "--span " + small + " src",
       "a disk of " + small + " bytes cannot hold the program and its header"},
      {"a local header larger than a disk", "--span " + tight + " --zip wide.zip",
       "a disk of " + tight + " bytes cannot hold the local header of 'a.txt'"},
      {"more than 999 disks", "--span " + tight + " --level 0 huge",
       "the set needs more than 999 disks of " + tight + " bytes"},
      {"a size that is no size", "--span 1.44m src", "--span takes a size in bytes"},
      {"images larger than a diskette", "--span 2m --images src", "--images makes 1.44 MB"},
      {"disk options without --span", "--exe-volumes src", "are for a set of disks"},
      // Start-up opens the program again by its name with .EXE.
      {"a program name without an extension", "--span 64k --name setup src",
       "--name takes a program name that ends in .EXE"},
      {"a program name ending in another", "--span 64k --name INSTALL.COM src",
       "--name takes a program name that ends in .EXE"},
      {"a signed set", "--span 2m --sign cert.pem --key key.pem src", "--sign is for a single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = run(sfxtool("build -o set " + c.arguments));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "set"));
  }
  // A folder that holds something already is not written into.
  fs::create_directories(dir.path() / "set");
  write_bytes(dir / "set/keep.txt", text_bytes("mine"));
  const CommandResult r = run(sfxtool("build -o set --span 64k src"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("is not an empty folder"), std::string::npos) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "set"), fs::directory_iterator()), 1);
}

TEST_F(SpannedSet, InfoDescribesTheFirstDisk) {
  ASSERT_EQ(run(sfxtool("build -o set --span 64k --exe-volumes src")).exit_code, 0);
  const CommandResult r = run(sfxtool("info set/disk1/SETUP.EXE"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("spanned exe-volumes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stub crc            ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("spanned set: this is disk 1"), std::string::npos) << r.out;
}

}  // namespace

// A first disk that fails a start-up check ends both commands as the stub ends: its own message
// before the catalog is there, and 2.
TEST_F(SpannedSet, AFirstDiskThatFailsItsCheckEndsWithTheStubsMessage) {
  ASSERT_EQ(run(sfxtool("build -o set --span 64k src")).exit_code, 0);
  const fs::path program = dir.path() / "set/disk1/SETUP.EXE";
  std::fstream file(program, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(0x50);  // a letter of the DOS program's message, which the stub's CRC covers
  file.put('#');
  file.close();
  for (const char* command : {"test set/disk1/SETUP.EXE", "extract set/disk1/SETUP.EXE -d out"}) {
    SCOPED_TRACE(command);
    const CommandResult r = run(sfxtool(command) + " </dev/null");
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("header corrupt"), std::string::npos) << r.err;
  }
}
