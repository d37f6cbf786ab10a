// A spanned set under Wine: the program runs from drive A:, a floppy drive mapped to a folder, and
// each disk's files go into that folder when the program asks for the disk.
//
// Wine reads the label of a drive mapped to a folder (its .windows-label) once while its server
// runs, and the server lives as long as the whole e2e run: a label changed with the disk would
// not be seen. The disks therefore go in without labels, and each prompt is the one for a disk
// without a valid label, answered with Ignore once the disk's files are in; the label rules are
// proven on the simulated desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/archives.h"
#include "tests/e2e/transcript.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kCaption[] = "Tarvex Self-Extractor";

std::string missing_disk(int disk) {
  return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk "
         "number " +
         std::to_string(disk) + ".";
}

class Spanned : public WineTest {
 protected:
  // Drive A: of the prefix, a floppy drive whose medium is the folder `floppy`.
  void map_floppy_drive(const fs::path& floppy) {
    const fs::path link = WineSession::shared().work_dir() / "wineprefix" / "dosdevices" / "a:";
    std::error_code ec;
    if (fs::read_symlink(link, ec) != floppy) {
      fs::remove(link, ec);
      fs::create_directory_symlink(floppy, link);
    }
    DriveResult r = drive(script({
        "start reg add HKLM\\Software\\Wine\\Drives /v a: /d floppy /f",
        "wait-exit 30",
    }));
    ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  }

  static void put_in(const fs::path& disk, const fs::path& floppy) {
    fs::remove_all(floppy);
    fs::create_directories(floppy);
    for (const auto& file : fs::directory_iterator(disk)) {
      // The label stays out: see above.
      if (file.path().filename() == ".windows-label") continue;
      fs::copy_file(file.path(), floppy / file.path().filename());
    }
  }
};

TEST_F(Spanned, TheDisksGoInOneByOneAsTheProgramAsksForThem) {
  const fs::path folder = WineSession::shared().work_dir() / "spanned" / "floppies";
  const fs::path floppy = WineSession::shared().work_dir() / "floppy-a";
  const fs::path target = folder / "out";
  std::vector<ArchiveFile> files = incompressible_files(3, 30000);
  files.push_back({"docs/", ""});
  files.push_back({"docs/readme.txt", std::string(5000, 'r') + "\r\n"});
  // Three disks: the program and the start of the archive, then two volumes.
  Archive a = make_archive(folder, files, {"--span", "48k", "--folder", windows_path(target)}, "",
                           "set", "-0");
  const fs::path set = a.program;
  ASSERT_TRUE(fs::is_directory(set / "disk3")) << "the set should have three disks";
  ASSERT_FALSE(fs::exists(set / "disk4"));
  put_in(set / "disk1", floppy);
  map_floppy_drive(floppy);

  const auto next_disk = [&](int disk) {
    return "copy " + windows_path(set / ("disk" + std::to_string(disk)) / "SETUP.ZIP") +
           "|A:\\SETUP.ZIP";
  };
  DriveResult r = drive(script({
      "start A:\\SETUP.EXE",
      // Start-up asks for disk 1 twice: for the program's own file and for its header.
      "wait-box 20",
      "read",
      "press Ignore",
      "wait-box 20",
      "read",
      "press Ignore",
      "wait-dialog 20",
      "press Unzip",
      // The run asks for disk 1 again, then for each later disk.
      "wait-box 30",
      "read",
      "press Ignore",
      "wait-box 30",
      "read",
      "snap " + snapshot("disk-prompt"),
      next_disk(2),
      "press Ignore",
      "wait-box 30",
      "read",
      next_disk(3),
      "press Ignore",
      "wait-box 30",
      "read",
      "press OK",
      "wait-dialog",
      "press Close",
      "wait-exit 20",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  const std::vector<Observation> boxes = r.transcript.all("box");
  ASSERT_EQ(boxes.size(), 6u) << r.report();
  const int asked[] = {1, 1, 1, 2, 3};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(boxes[i]["caption"], kCaption) << boxes[i].line;
    EXPECT_EQ(boxes[i]["text"], missing_disk(asked[i])) << boxes[i].line;
    EXPECT_EQ(boxes[i]["buttons"], "&Abort|&Retry|&Ignore") << boxes[i].line;
    EXPECT_EQ(boxes[i]["icon"], "question") << boxes[i].line;
  }
  EXPECT_EQ(boxes[5]["text"], "4 file(s) unzipped successfully") << boxes[5].line;
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0);

  unzip_reference(a, folder / "reference");
  for (const std::string& d : tree_differences(folder / "reference", target)) ADD_FAILURE() << d;
  EXPECT_FALSE(keep_snapshot("disk-prompt").empty());
}

// With .EXE volumes the program file on disk 1 is also the first volume: it ends where that volume
// ends, past the raw data its last section records. Wine still loads it; Abort at the first disk
// prompt ends it as a run the user gave up.
TEST_F(Spanned, AProgramThatIsTheFirstVolumeStartsAndAbortEndsIt) {
  const fs::path folder = WineSession::shared().work_dir() / "spanned" / "exe-volumes";
  const fs::path floppy = WineSession::shared().work_dir() / "floppy-a";
  Archive a = make_archive(folder, incompressible_files(2, 30000),
                           {"--span", "41000", "--exe-volumes"}, "", "set", "-0");
  ASSERT_TRUE(fs::is_directory(a.program / "disk2"));
  ASSERT_NE(fs::file_size(a.program / "disk1/SETUP.EXE") % 512, 0u)
      << "the program should end inside a block, where its first volume ends";
  put_in(a.program / "disk1", floppy);
  map_floppy_drive(floppy);
  DriveResult r = drive(script({
      "start A:\\SETUP.EXE",
      "wait-box 20",
      "read",
      "press Abort",
      "wait-exit 20",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_EQ(r.transcript.first("box")["text"], missing_disk(1)) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 1);
}

}  // namespace
}  // namespace e2e
