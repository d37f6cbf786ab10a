// Where a run under Wine may write: a read-only file answered Yes, or a folder that takes no new
// name, ends it with the message for what it could not make; a relative folder on the command
// line lies in the program's own folder.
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

const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
const fs::perms kReadOnlyFolder =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
const char kCaption[] = "Tarvex Self-Extractor";

fs::path case_folder(const std::string& name) {
  fs::path folder = WineSession::shared().work_dir() / "targets" / name;
  std::error_code ignored;
  // An earlier run's read-only folders are no obstacle to root, but may be to a user.
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string start(const fs::path& program, const std::string& tail) {
  return "start \"" + windows_path(program) + "\" " + tail;
}

std::string auto_into(const fs::path& program, const fs::path& target) {
  return start(program, "-auto \"" + windows_path(target) + "\"");
}

std::vector<Transcript> runs_of(const Transcript& t) {
  std::vector<Transcript> runs;
  for (const Observation& o : t.observations) {
    if (o.kind == "started") runs.emplace_back();
    if (!runs.empty()) runs.back().observations.push_back(o);
  }
  return runs;
}

// The run's boxes as "text [buttons]", and its exit code.
std::vector<std::string> boxes_of(const Transcript& run) {
  std::vector<std::string> texts;
  for (const Observation& box : run.all("box")) {
    EXPECT_EQ(box["caption"], kCaption) << box.line;
    texts.push_back(box["text"] + " [" + box["buttons"] + "]");
  }
  return texts;
}

std::string question(const fs::path& file) {
  return "File " + windows_path(file) + " already exists.  Overwrite file? [&Yes|&No|Cancel]";
}

class Targets : public WineTest {};

// Run as a user, as Windows refuses a read-only file to anyone: Wine leaves the refusal to the
// host, which would let root write (the simulated desktop refuses root too).
TEST_F(Targets, AReadOnlyFileOrFolderEndsTheRunAndKeepsWhatWasThere) {
  const fs::path folder = case_folder("read_only");
  Archive files = make_archive(folder / "files", {{"a.txt", "new a\r\n"}, {"b.txt", "new b\r\n"}});
  Archive in_folder = make_archive(folder / "in_folder", {{"sub/", ""}, {"sub/c.txt", "c\r\n"}});
  const fs::path file_target = folder / "file", folder_target = folder / "folder";
  write_file(file_target / "a.txt", "old a\r\n");
  // Writable itself, a file in a read-only folder is written: the folder's bits are about names.
  const fs::path writable_target = folder / "writable";
  write_file(writable_target / "a.txt", "old a\r\n");
  fs::create_directories(folder_target);
  WineSession::shared().give_to_user(folder);
  fs::permissions(file_target / "a.txt", kReadOnly);
  fs::permissions(folder_target, kReadOnlyFolder);
  fs::permissions(writable_target, kReadOnlyFolder);

  DriveOptions as_user;
  as_user.as_user = true;
  DriveResult r = drive(script({
                            auto_into(files.program, file_target),
                            "wait-box 30",
                            "read",
                            "press Yes",
                            "wait-box 30",
                            "read",
                            "press OK",
                            "wait-exit 20",
                            auto_into(files.program, folder_target),
                            "wait-box 30",
                            "read",
                            "press OK",
                            "wait-exit 20",
                            auto_into(in_folder.program, folder_target),
                            "wait-box 30",
                            "read",
                            "press OK",
                            "wait-exit 20",
                            auto_into(files.program, writable_target),
                            "wait-box 30",
                            "read",
                            "press Yes",
                            "wait-box 30",
                            "read",
                            "press OK",
                            "wait-exit 20",
                        }),
                        as_user);
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  const std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 4u) << r.report();
  const std::vector<std::vector<std::string>> expected = {
      {question(file_target / "a.txt"),
       "Can't create output file: " + windows_path(file_target / "a.txt") + " [OK]"},
      {"Can't create output file: " + windows_path(folder_target / "a.txt") + " [OK]"},
      {"Could not create \"" + windows_path(folder_target / "sub") +
       "\" - unzip operation cancelled. [OK]"},
      // b.txt cannot be made there either.
      {question(writable_target / "a.txt"),
       "Can't create output file: " + windows_path(writable_target / "b.txt") + " [OK]"},
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    EXPECT_EQ(boxes_of(runs[i]), expected[i]);
    EXPECT_EQ(runs[i].first("exit").number("code"), 2);
  }
  EXPECT_EQ(read_file(file_target / "a.txt"), "old a\r\n");
  EXPECT_EQ(fs::status(file_target / "a.txt").permissions(), kReadOnly);
  EXPECT_FALSE(fs::exists(file_target / "b.txt")) << "the run went on";
  EXPECT_TRUE(fs::is_empty(folder_target));
  EXPECT_EQ(read_file(writable_target / "a.txt"), "new a\r\n");
}

// The program makes its own folder the current one as it starts, so "-auto out" lands beside it,
// wherever it was started from.
TEST_F(Targets, ARelativeFolderLiesInTheProgramsFolder) {
  const fs::path folder = case_folder("relative");
  Archive a = make_archive(folder / "program", {{"a.txt", "new a\r\n"}, {"sub/b.txt", "b\r\n"}});
  fs::create_directories(folder / "started here");
  DriveOptions options;
  options.directory = folder / "started here";
  DriveResult r = drive(script({
                            start(a.program, "-auto out"),
                            "wait-exit 30",
                            // Again: the question names the file as the folder was given.
                            start(a.program, "-auto out"),
                            "wait-box 30",
                            "read",
                            "press Cancel",
                            "wait-exit 20",
                        }),
                        options);
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  const std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 2u) << r.report();
  EXPECT_TRUE(boxes_of(runs[0]).empty());
  EXPECT_EQ(runs[0].first("exit").number("code"), 0);
  EXPECT_EQ(read_file(folder / "program/out/a.txt"), "new a\r\n");
  EXPECT_EQ(read_file(folder / "program/out/sub/b.txt"), "b\r\n");
  EXPECT_TRUE(fs::is_empty(folder / "started here"));
  EXPECT_EQ(boxes_of(runs[1]),
            std::vector<std::string>{
                "File out\\a.txt already exists.  Overwrite file? [&Yes|&No|Cancel]"});
  EXPECT_EQ(runs[1].first("exit").number("code"), 1);
}

}  // namespace
}  // namespace e2e
