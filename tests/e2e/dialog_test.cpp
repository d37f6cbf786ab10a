// The main dialog under Wine, worked as a person works it: the folder, Unzip and its answers,
// the overwrite question, the password dialog, the meter and the abort question of a long run,
// Help, About, Browse, Run Tarvex, unattended runs and the default folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/archives.h"
#include "tests/e2e/transcript.h"
#include "tests/e2e/wine_session.h"
#include "tests/support/traditional_keys.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kCaption[] = "Tarvex Self-Extractor";
const char kTitle[] = "Tarvex Self-Extractor - DEMO.EXE";
const char kIntroduction[] =
    "To unzip all files in DEMO.EXE to the specified folder press the Unzip button.";
const char kAbortQuestion[] = "Abort unzip operation?";

std::string unzipped(int files) {
  return std::to_string(files) + " file(s) unzipped successfully";
}

std::string overwrite_question(const fs::path& file) {
  return "File " + windows_path(file) + " already exists.  Overwrite file?";
}

// A few files in folders, a folder of their own and a name with blanks: what a real download
// holds, small enough to be unzipped before the meter's timer fires.
const std::vector<ArchiveFile> kSmallFiles = {
    {"readme.txt", "Read me first.\r\n"},
    {"docs/", ""},
    {"docs/guide.txt", std::string(3000, 'g') + "\r\n"},
    {"docs/deep/notes and more.txt", "Notes.\r\n"},
    {"empty/", ""},
    {"setup.ini", "[setup]\r\nname=demo\r\n"},
};
const int kSmallFileCount = 4;

fs::path case_folder(const std::string& name) {
  fs::path folder = WineSession::shared().work_dir() / "dialog" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string start(const fs::path& program, const std::string& tail = "") {
  return "start \"" + windows_path(program) + "\"" + (tail.empty() ? "" : " " + tail);
}

// The observations of one program run: from its "started" line to the next one.
std::vector<Transcript> runs_of(const Transcript& t) {
  std::vector<Transcript> runs;
  for (const Observation& o : t.observations) {
    if (o.kind == "started") runs.emplace_back();
    if (!runs.empty()) runs.back().observations.push_back(o);
  }
  for (Transcript& run : runs) run.text = t.text;
  return runs;
}

void expect_box(const Observation& box, const std::string& text, const std::string& buttons,
                const std::string& icon) {
  EXPECT_EQ(box.kind, "box") << box.line;
  EXPECT_EQ(box["caption"], kCaption) << box.line;
  EXPECT_EQ(box["text"], text) << box.line;
  EXPECT_EQ(box["buttons"], buttons) << box.line;
  EXPECT_EQ(box["icon"], icon) << box.line;
}

void expect_same_tree(const fs::path& expected, const fs::path& actual) {
  for (const std::string& d : tree_differences(expected, actual)) ADD_FAILURE() << d;
}

class Dialog : public WineTest {
 protected:
  // Drives the script and fails the case when the driver could not run it all.
  DriveResult drive_all(const std::string& text, const DriveOptions& options = {}) {
    DriveResult r = drive(text, options);
    EXPECT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
    return r;
  }
  void keep(const std::string& name) { EXPECT_FALSE(keep_snapshot(name).empty()); }
};

// What a person sees first: title, introduction, the folder the header names, the buttons; what
// Help and About say; and the close box ends it.
TEST_F(Dialog, ShowsItsFaceHelpAndAbout) {
  const fs::path folder = case_folder("face");
  const fs::path target = folder / "proposed";
  Archive a = make_archive(folder, kSmallFiles, {"--folder", windows_path(target)});
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "read",
      "controls",
      "snap " + snapshot("idle"),
      "press Help",
      "wait-box",
      "read",
      "snap " + snapshot("help"),
      "press OK",
      "wait-dialog",
      "press About",
      "wait-box",
      "read",
      "snap " + snapshot("about"),
      "press OK",
      "wait-dialog",
      "click-close",
      "wait-exit 20",
  }));
  const Transcript& t = r.transcript;
  EXPECT_EQ(t.first("dialog")["title"], kTitle);

  struct Expected {
    unsigned id;
    const char* text;
    const char* visible;
  };
  const std::string target_text = windows_path(target);
  for (const Expected& e :
       {Expected{101, kIntroduction, "1"}, Expected{105, "Unzip to &folder: ", "1"},
        Expected{106, target_text.c_str(), "1"}, Expected{115, "&Browse...", "1"},
        Expected{102, "&Overwrite files without prompting", "1"}, Expected{111, "", "0"},
        Expected{1, "&Unzip", "1"}, Expected{113, "Run &Tarvex", "1"}, Expected{2, "&Close", "1"},
        Expected{112, "&About", "1"}, Expected{104, "&Help", "1"}, Expected{109, "", "1"},
        Expected{201, "", "0"}}) {
    Observation c = t.control(e.id);
    ASSERT_EQ(c.kind, "control") << "no control " << e.id << "\n" << r.report();
    EXPECT_EQ(c["text"], e.text) << c.line;
    EXPECT_EQ(c["visible"], e.visible) << c.line;
  }
  EXPECT_EQ(t.control(102)["checked"], "0");
  EXPECT_EQ(t.control(1).number("style") & 0xF, 1) << "Unzip is the default button";

  std::vector<Observation> boxes = t.all("box");
  ASSERT_EQ(boxes.size(), 2u) << r.report();
  expect_box(boxes[0],
             "To unzip all files in DEMO.EXE press the \"Unzip\" button. Files will be unzipped "
             "to the folder specified in the \"Unzip To Folder\" field. This folder will be "
             "created if it does not exist.\n\nYou can also unzip this file with a standard zip "
             "utility like Tarvex or PKUNZIP.",
             "OK", "none");
  EXPECT_EQ(boxes[1]["caption"], kCaption) << boxes[1].line;
  EXPECT_NE(boxes[1]["text"].find("Tarvex"), std::string::npos) << boxes[1].line;
  EXPECT_EQ(boxes[1]["buttons"], "OK") << boxes[1].line;
  EXPECT_EQ(t.first("exit").number("code"), 0);
  EXPECT_FALSE(fs::exists(target)) << "nothing is unzipped unless asked";
  for (const char* name : {"idle", "help", "about"}) keep(name);
}

// A long file name stands whole in the title and in Help, whose text goes on to its end; the
// introduction names "this self-extractor file" instead.
TEST_F(Dialog, LongNameStandsWholeInTitleAndHelp) {
  const fs::path folder = case_folder("long_name");
  // As long as the program's own path may be (260 characters) in the case's folder.
  const std::string name =
      std::string(259 - windows_path(folder).size() - 1 - 10, 'L') + " Setup.exe";
  Archive a = make_archive(folder, kSmallFiles, {}, "", name);
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "read",
      "controls",
      "press Help",
      "wait-box",
      "read",
      "press OK",
      "wait-dialog",
      "press Close",
      "wait-exit 20",
  }));
  EXPECT_EQ(r.transcript.first("dialog")["title"], std::string(kCaption) + " - " + name);
  EXPECT_EQ(r.transcript.control(101)["text"],
            "To unzip all files in this self-extractor file to the specified folder press the "
            "Unzip button.");
  const std::string help = r.transcript.first("box")["text"];
  EXPECT_EQ(help.rfind("To unzip all files in " + name + " press the \"Unzip\" button.", 0), 0u)
      << help;
  EXPECT_NE(help.find("like Tarvex or PKUNZIP."), std::string::npos) << "cut short: " << help;
}

// Unzip into a folder that does not exist yet: the files as unzip makes them, times included,
// the success box, and the dialog ready for another go with Close as its default button.
TEST_F(Dialog, UnzipsIntoANewFolder) {
  const fs::path folder = case_folder("new_folder");
  const fs::path target = folder / "new" / "deeper";
  Archive a = make_archive(folder, kSmallFiles, {"--folder", windows_path(target)});
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      // First with the field emptied: told, and nothing changes but the default button.
      "set-text #106 ",
      "press Unzip",
      "wait-box",
      "read",
      "press OK",
      "wait-dialog",
      "wait-enabled #1",
      "set-text #106 " + windows_path(target),
      "press Unzip",
      "wait-box 30",
      "read",
      "snap " + snapshot("success"),
      "press OK",
      "wait-dialog",
      "wait-enabled #1",  // once the box has gone, the program goes on to enable it
      "controls",
      "snap " + snapshot("after"),
      "press Close",
      "wait-exit 20",
  }));
  const Transcript& t = r.transcript;
  std::vector<Observation> boxes = t.all("box");
  ASSERT_EQ(boxes.size(), 2u) << r.report();
  expect_box(boxes[0], "No folder specified.", "OK", "error");
  expect_box(boxes[1], unzipped(kSmallFileCount), "OK", "none");
  EXPECT_EQ(t.control(109)["text"], unzipped(kSmallFileCount));
  EXPECT_EQ(t.control(109)["visible"], "1");
  EXPECT_EQ(t.control(201)["visible"], "0") << "a small run leaves the meter hidden";
  EXPECT_EQ(t.control(1)["enabled"], "1");
  EXPECT_EQ(t.control(1).number("style") & 0xF, 0) << "Unzip is a plain button now";
  EXPECT_EQ(t.control(2).number("style") & 0xF, 1) << "Close is the default button now";
  EXPECT_EQ(t.first("exit").number("code"), 0);

  unzip_reference(a, folder / "reference");
  expect_same_tree(folder / "reference", target);
  keep("success");
  keep("after");
}

// Over files that are there already: with the box unticked each one is asked about (Yes
// replaces, No keeps), ticked nobody is asked, and Cancel ends the dialog with code 1.
TEST_F(Dialog, AsksBeforeOverwriting) {
  const fs::path folder = case_folder("overwrite");
  const fs::path target = folder / "out";
  const std::vector<ArchiveFile> files = {
      {"a.txt", "new a\r\n"}, {"b.txt", "new b\r\n"}, {"c.txt", "new c\r\n"}};
  Archive a = make_archive(folder, files, {"--folder", windows_path(target)});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(target / name, "old\r\n");

  DriveResult r = drive_all(script({
      start(a.program), "wait-dialog 20", "press Unzip",
      "wait-box 30",    "read",           "snap " + snapshot("question"),
      "press Yes",      "wait-box",       "read",
      "press No",       "wait-box",       "read",
      "press Yes",      "wait-box",
      "read",  // the success box
      "press OK",       "wait-dialog",    "press Close",
      "wait-exit 20",
  }));
  EXPECT_EQ(read_file(target / "a.txt"), "new a\r\n");
  EXPECT_EQ(read_file(target / "b.txt"), "old\r\n") << "No keeps the file";
  EXPECT_EQ(read_file(target / "c.txt"), "new c\r\n");
  std::vector<Observation> boxes = r.transcript.all("box");
  ASSERT_EQ(boxes.size(), 4u) << r.report();
  const char* names[] = {"a.txt", "b.txt", "c.txt"};
  for (int i = 0; i < 3; ++i) {
    expect_box(boxes[i], overwrite_question(target / names[i]), "&Yes|&No|Cancel", "none");
  }
  expect_box(boxes[3], unzipped(2), "OK", "none");
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0);
  keep("question");

  // The same dialog twice more: ticked, then unticked and cancelled at the first question.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(target / name, "old\r\n");
  DriveResult again = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "set-check #102 1",
      "press Unzip",
      "wait-box 30",
      "read",
      "press OK",
      "wait-dialog",
      "wait-enabled #1",  // once the box has gone, the program goes on to enable it
      "set-check #102 0",
      "press Unzip",
      "wait-box 30",
      "read",
      "press Cancel",
      "wait-exit 20",
  }));
  boxes = again.transcript.all("box");
  ASSERT_EQ(boxes.size(), 2u) << again.report();
  expect_box(boxes[0], unzipped(3), "OK", "none");
  expect_box(boxes[1], overwrite_question(target / "a.txt"), "&Yes|&No|Cancel", "none");
  EXPECT_EQ(again.transcript.first("exit").number("code"), 1) << "Cancel is giving up";
  for (const ArchiveFile& f : files) EXPECT_EQ(read_file(target / f.name), f.content) << f.name;
}

// A password other than `right` that the archive's first entry refuses. zip puts random bytes
// into each encryption header, so any other password passes the check byte once in 256 times.
std::string refused_password(const Archive& a, const std::string& right) {
  const std::string zip = read_file(a.zip);
  const auto field = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(zip.at(at))) |
           static_cast<size_t>(static_cast<uint8_t>(zip.at(at + 1))) << 8;
  };
  const uint8_t* header = reinterpret_cast<const uint8_t*>(zip.data()) + 30 + field(26) + field(28);
  for (int n = 0;; ++n) {
    const std::string wrong = "open sesame" + (n ? " " + std::to_string(n) : std::string());
    if (decrypted_check_byte(header, wrong) != decrypted_check_byte(header, right)) return wrong;
  }
}

// An encrypted archive asks for its password before it unzips. Cancel goes back to the dialog;
// the right password unzips; a wrong one is told, and ends the program with code 2.
TEST_F(Dialog, AsksForThePassword) {
  const fs::path folder = case_folder("password");
  const fs::path right = folder / "right", wrong = folder / "wrong";
  Archive a = make_archive(folder, kSmallFiles, {}, "Open Sesame");
  DriveResult r = drive_all(script({
      start(a.program, "-noauto"),
      "wait-dialog 20",
      "set-text #106 " + windows_path(right),
      "press Unzip",
      "wait-owned 20",
      "read",
      "controls",
      "snap " + snapshot("password"),
      // OK with nothing typed leaves the dialog open.
      "press OK",
      "sleep 0.3",
      "read",
      "press Cancel",
      "wait-gone",
      "wait-dialog",
      "wait-enabled #1",
      "controls",
      "press Unzip",
      "wait-owned 20",
      "type #402 Open Sesame",
      "press OK",
      "wait-box 30",
      "read",
      "press OK",
      "wait-dialog",
      "press Close",
      "wait-exit 20",
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(wrong),
      "press Unzip",
      "wait-owned 20",
      "type #402 " + refused_password(a, "Open Sesame"),
      "press OK",
      "wait-box 30",
      "read",
      "press OK",
      "wait-exit 20",
  }));
  std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 2u) << r.report();

  const Transcript& first = runs[0];
  std::vector<Observation> password_dialogs = first.all("dialog");
  ASSERT_EQ(password_dialogs.size(), 2u) << r.report();
  for (const Observation& d : password_dialogs) {
    EXPECT_EQ(d["title"], "Tarvex Self-Extractor - Password") << d.line;
  }
  EXPECT_EQ(first.control(401)["text"],
            "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
  EXPECT_EQ(first.control(402).number("style") & 0x20, 0x20) << "the field masks what is typed";
  // The listing after Cancel is the main dialog's: idle again.
  EXPECT_EQ(first.control(1)["enabled"], "1");
  expect_box(first.first("box"), unzipped(kSmallFileCount), "OK", "none");
  EXPECT_EQ(first.first("exit").number("code"), 0);
  unzip_reference(a, folder / "reference");
  expect_same_tree(folder / "reference", right);

  expect_box(runs[1].first("box"), "Incorrect password specified", "OK", "error");
  EXPECT_EQ(runs[1].first("exit").number("code"), 2);
  if (fs::exists(wrong)) {
    for (const auto& item : fs::recursive_directory_iterator(wrong)) {
      EXPECT_FALSE(item.is_regular_file()) << item.path() << " was written with a wrong password";
    }
  }
  keep("password");
}

// The archive of the long runs: big enough that the meter shows at once and that a click lands
// while it unzips (64 MB take about a second under Wine). Its ZIP is made once per build tree.
const int kLargeFiles = 16;

const Archive& large_archive() {
  static const Archive archive = [] {
    const fs::path folder = WineSession::shared().work_dir() / "dialog" / "large_archive";
    const fs::path made = folder / "DEMO.EXE";
    Archive a{made, folder / "archive.zip", ""};
    // The mark names the recipe, so that a changed one makes the archive again.
    const fs::path mark = folder / ("made-" + std::to_string(kLargeFiles) + "x4MB");
    if (fs::exists(mark)) {
      rebuild_program(a);  // around today's stub
      return a;
    }
    a = make_archive(folder, incompressible_files(kLargeFiles, 4 << 20), {}, "", "DEMO.EXE", "-0");
    fs::remove_all(folder / "content");  // the ZIP holds it
    write_file(mark, "");
    return a;
  }();
  return archive;
}

// A long run shows the meter from the start; a click on the dialog asks whether to abort. No
// lets the run finish; Yes ends the dialog with code 1 and keeps what was written.
TEST_F(Dialog, LongRunShowsTheMeterAndCanBeAborted) {
  const fs::path folder = case_folder("long_run");
  const Archive& a = large_archive();
  const fs::path finished = folder / "finished", aborted = folder / "aborted";
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(finished),
      "clock",
      "press Unzip",
      "wait-shown #201 10",
      "click Close",
      "wait-box 10",
      "read",
      "snap-screen " + snapshot("abort"),
      "press No",
      "wait-dialog",
      // Some way into the rest of the run; at once, since the meter moves on meanwhile.
      "sleep 0.3",
      "snap-now " + snapshot("meter"),
      "wait-box 120",
      "read",
      "clock",
      "press OK",
      "wait-dialog",
      "controls",
      "press Close",
      "wait-exit 20",
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(aborted),
      "press Unzip",
      "wait-shown #201 10",
      // On the disabled Unzip button, then on the close box: both ask.
      "click Unzip",
      "wait-box 10",
      "read",
      "press No",
      "wait-dialog",
      "click-close",
      "wait-box 10",
      "read",
      "press Yes",
      "wait-exit 20",
  }));
  std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 2u) << r.report();

  std::vector<Observation> boxes = runs[0].all("box");
  ASSERT_EQ(boxes.size(), 2u) << r.report();
  expect_box(boxes[0], kAbortQuestion, "&Yes|&No", "question");
  expect_box(boxes[1], unzipped(kLargeFiles), "OK", "none");
  EXPECT_EQ(runs[0].control(201)["visible"], "0") << "the meter goes once the run is over";
  EXPECT_EQ(runs[0].control(109)["text"], unzipped(kLargeFiles));
  EXPECT_EQ(runs[0].first("exit").number("code"), 0);
  std::vector<Observation> clocks = runs[0].all("clock");
  if (clocks.size() == 2) {
    std::printf("e2e: the long run took %.1f s under Wine, questions included\n",
                (clocks[1].number("ms") - clocks[0].number("ms")) / 1000.0);
  }
  unzip_reference(a, folder / "reference");
  expect_same_tree(folder / "reference", finished);

  for (const Observation& box : runs[1].all("box")) {
    expect_box(box, kAbortQuestion, "&Yes|&No", "question");
  }
  EXPECT_EQ(runs[1].all("box").size(), 2u) << r.report();
  EXPECT_EQ(runs[1].first("exit").number("code"), 1) << "an abort is giving up";
  uintmax_t kept = 0;
  int files = 0;
  for (const auto& item : fs::recursive_directory_iterator(aborted)) {
    if (!item.is_regular_file()) continue;
    kept += item.file_size();
    ++files;
  }
  EXPECT_GT(kept, 0u) << "what was written before the abort stays";
  EXPECT_LT(files, kLargeFiles) << "the run stopped before the end";
  keep("meter");
  keep("abort");
  if (!HasFailure()) fs::remove_all(folder);  // three copies of 64 MB
}

// Started with a real click on Unzip, which the run then disables, the run still hears the
// keyboard: Escape, Space and Enter each ask whether to abort; Yes to the last ends with 1.
TEST_F(Dialog, KeysAskToAbortAfterAClickOnUnzip) {
  const fs::path folder = case_folder("keys_after_click");
  const Archive& a = large_archive();
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(folder / "out"),
      "click Unzip",
      "wait-shown #201 10",
      "key escape",
      "wait-box 10",
      "read",
      "press No",
      "wait-dialog",
      "key space",
      "wait-box 10",
      "read",
      "press No",
      "wait-dialog",
      "key enter",
      "wait-box 10",
      "read",
      "press Yes",
      "wait-exit 20",
  }));
  std::vector<Observation> boxes = r.transcript.all("box");
  ASSERT_EQ(boxes.size(), 3u) << r.report();
  for (const Observation& box : boxes) expect_box(box, kAbortQuestion, "&Yes|&No", "question");
  EXPECT_EQ(r.transcript.first("exit").number("code"), 1) << r.report();
  if (!HasFailure()) fs::remove_all(folder);
}

// A small archive that unzips into much: its meter waits for the timer, and the timer waits
// while a question is open. Once the question is answered, the first tick shows the meter, since
// by then less than a third has been written; the run is then aborted, long before its end.
const Archive& zeros_archive() {
  static const Archive archive = [] {
    const fs::path folder = WineSession::shared().work_dir() / "dialog" / "zeros_archive";
    Archive a{folder / "DEMO.EXE", folder / "archive.zip", ""};
    const fs::path mark = folder / "made-4x110MB";
    if (fs::exists(mark)) {
      rebuild_program(a);
      return a;
    }
    std::vector<ArchiveFile> files = {{"first.txt", "new\r\n"}, {"zeros/", ""}};
    for (const char* name : {"zeros/a.bin", "zeros/b.bin", "zeros/c.bin", "zeros/d.bin"}) {
      files.push_back({name, "", 110 << 20});
    }
    a = make_archive(folder, files);
    fs::remove_all(folder / "content");
    write_file(mark, "");
    return a;
  }();
  return archive;
}

TEST_F(Dialog, MeterOfASmallArchiveWaitsForTheQuestion) {
  const fs::path folder = case_folder("timer");
  const fs::path target = folder / "out";
  const Archive& a = zeros_archive();
  ASSERT_LT(fs::file_size(a.program), 0x80000u) << "the archive must be small for the timer";
  write_file(target / "first.txt", "old\r\n");
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(target),
      "press Unzip",
      "wait-box 30",
      "read",
      "sleep 1.2",  // two ticks and more while the question is open
      "wait-dialog",
      "controls",
      "wait-box",
      "press Yes",
      "wait-dialog",
      "wait-shown #201 10",
      "click Close",
      "wait-box 10",
      "read",
      "press Yes",
      "wait-exit 20",
  }));
  EXPECT_EQ(r.transcript.control(201)["visible"], "0") << "no meter while the question is open";
  std::vector<Observation> boxes = r.transcript.all("box");
  ASSERT_EQ(boxes.size(), 2u) << r.report();
  expect_box(boxes[0], overwrite_question(target / "first.txt"), "&Yes|&No|Cancel", "none");
  expect_box(boxes[1], kAbortQuestion, "&Yes|&No", "question");
  EXPECT_EQ(r.transcript.first("exit").number("code"), 1);
  EXPECT_EQ(read_file(target / "first.txt"), "new\r\n");
  fs::remove_all(folder);  // the zeros written before the abort
}

// The keyboard alone: Enter is Unzip, the default button; during the run any key asks whether
// to abort, and Enter there is No, its default; Enter takes the success box and Escape closes.
TEST_F(Dialog, KeyboardAlone) {
  const fs::path folder = case_folder("keyboard");
  const Archive& a = large_archive();
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "set-text #106 " + windows_path(folder / "out"),
      "key enter",
      "wait-shown #201 10",
      "key space",
      "wait-box 10",
      "read",
      "key enter",
      "wait-box 120",
      "read",
      "key enter",
      "wait-dialog",
      "controls",
      "key escape",
      "wait-exit 20",
  }));
  std::vector<Observation> boxes = r.transcript.all("box");
  ASSERT_EQ(boxes.size(), 2u) << r.report();
  expect_box(boxes[0], kAbortQuestion, "&Yes|&No", "question");
  expect_box(boxes[1], unzipped(kLargeFiles), "OK", "none");
  EXPECT_EQ(r.transcript.control(109)["text"], unzipped(kLargeFiles));
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << "closed after a completed run";
  fs::remove_all(folder);
}

// Browse opens the shell's folder browser, owned by the dialog; cancelling it changes nothing.
TEST_F(Dialog, BrowseOpensTheFolderBrowser) {
  const fs::path folder = case_folder("browse");
  Archive a = make_archive(folder, kSmallFiles, {"--folder", "Z:\\somewhere"});
  DriveResult r = drive_all(script({
      start(a.program),
      "wait-dialog 20",
      "press Browse...",
      "wait-owned 20",
      "read",
      "controls",
      "snap " + snapshot("browser"),
      "press Cancel",
      "wait-gone",
      "wait-dialog",
      "wait-enabled #1",
      "controls",
      "press Close",
      "wait-exit 20",
  }));
  EXPECT_FALSE(r.transcript.first("dialog")["title"].empty()) << r.report();
  bool shows_title = false;
  for (const Observation& c : r.transcript.all("control")) {
    if (c["text"] == "Unzip to Folder:") shows_title = true;
  }
  EXPECT_TRUE(shows_title) << "the browser says what it is for\n" << r.report();
  EXPECT_EQ(r.transcript.control(106)["text"], "Z:\\somewhere");
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0);
  keep("browser");
}

// Run Tarvex hands the program's own file to the archiver registered in the prefix: the first
// word of the registered command, or a quoted program path whole, then the quoted file. Without
// one the user is told, and the dialog stays.
struct ArchiverCase {
  const char* name;
  std::string program_folder;  // under the case folder, where the archiver is copied; none: no
                               // archiver is registered
  bool quoted;                 // the registered program path is in double quotes
};

class RunTarvex : public Dialog, public ::testing::WithParamInterface<ArchiverCase> {
 protected:
  void TearDown() override {
    WineSession::shared().wine_tool({"wine", "reg", "delete", "HKCR\\tarvex", "/f"});
  }
};

void PrintTo(const ArchiverCase& c, std::ostream* os) {
  *os << c.name;
}

const ArchiverCase kArchiverCases[] = {
    {"unregistered", "", false},
    {"first_word", "bin", false},
    {"quoted_path_with_blank", "Program Files/Tarvex", true},
};

TEST_P(RunTarvex, StartsTheRegisteredArchiverOrSaysItIsNotThere) {
  const ArchiverCase& c = GetParam();
  const fs::path folder = case_folder(std::string("tarvex_") + c.name);
  Archive a = make_archive(folder, kSmallFiles, {"--folder", windows_path(folder / "out")});
  const fs::path record = folder / "command-line.txt";
  fs::path archiver;
  WineSession::shared().wine_tool({"wine", "reg", "delete", "HKCR\\tarvex", "/f"});
  if (!c.program_folder.empty()) {
    archiver = folder / c.program_folder / "tarvex.exe";
    fs::create_directories(archiver.parent_path());
    fs::copy_file(fs::path(SFX_E2E_WIN32_DIR) / "e2e_record_program.exe", archiver);
    const std::string program =
        c.quoted ? "\"" + windows_path(archiver) + "\"" : windows_path(archiver);
    RunResult reg =
        WineSession::shared().wine_tool({"wine", "reg", "add", "HKCR\\tarvex\\shell\\open\\command",
                                         "/ve", "/d", program + " \"%1\"", "/f"});
    ASSERT_TRUE(reg.succeeded()) << reg.output << reg.errors;
  }
  std::vector<std::string> lines = {"set E2E_RECORD_FILE=" + windows_path(record), start(a.program),
                                    "wait-dialog 20"};
  lines.push_back("press Run Tarvex");
  const bool told = archiver.empty();
  if (told) {
    lines.insert(lines.end(), {"wait-box", "read", "press OK", "wait-dialog", "press Close"});
  }
  lines.push_back("wait-exit 20");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  DriveResult r = drive_all(text);
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
  EXPECT_FALSE(fs::exists(folder / "out")) << "nothing is unzipped here";

  if (told) {
    Observation box = r.transcript.first("box");
    EXPECT_EQ(box["caption"], kCaption) << box.line;
    EXPECT_NE(box["text"].find("Tarvex"), std::string::npos) << box.line;
    EXPECT_EQ(box["buttons"], "OK") << box.line;
    EXPECT_EQ(box["icon"], "none") << box.line;
    EXPECT_FALSE(fs::exists(record));
    return;
  }
  // The archiver is started on its own; it has written its line by the time it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_file(record).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string program =
      c.quoted ? "\"" + windows_path(archiver) + "\"" : windows_path(archiver);
  EXPECT_EQ(read_file(record), program + " \"" + windows_path(a.program) + "\"");
}

INSTANTIATE_TEST_SUITE_P(Cases, RunTarvex, ::testing::ValuesIn(kArchiverCases),
                         [](const ::testing::TestParamInfo<ArchiverCase>& info) {
                           return std::string(info.param.name);
                         });

// Unattended runs from a setup script: no dialog to answer when all goes well, and an exit code
// for each way a run can end.
TEST_F(Dialog, RunsUnattendedWithAnExitCodeForEachEnd) {
  const fs::path folder = case_folder("auto");
  const fs::path target = folder / "auto target";
  Archive a = make_archive(folder, kSmallFiles);
  const std::string quoted_target = "\"" + windows_path(target) + "\"";
  DriveResult r = drive_all(script({
      // Into a new folder: nothing to answer.
      start(a.program, "-auto " + quoted_target),
      "wait-exit 60",
      // Into it again: the overwrite question is still asked, and Cancel gives up.
      start(a.program, "/AUTO " + quoted_target),
      "wait-box 30",
      "read",
      "press Cancel",
      "wait-exit 20",
      // Onto a drive that does not exist: a fatal message.
      start(a.program, "-auto Q:\\out"),
      "wait-box 30",
      "read",
      "press OK",
      "wait-exit 20",
  }));
  std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 3u) << r.report();
  EXPECT_TRUE(runs[0].all("box").empty()) << r.report();
  EXPECT_EQ(runs[0].first("exit").number("code"), 0);
  unzip_reference(a, folder / "reference");
  expect_same_tree(folder / "reference", target);

  expect_box(runs[1].first("box"), overwrite_question(target / "readme.txt"), "&Yes|&No|Cancel",
             "none");
  EXPECT_EQ(runs[1].first("exit").number("code"), 1);

  expect_box(runs[2].first("box"), "Drive Q is not a valid drive, unzip operation cancelled.", "OK",
             "error");
  EXPECT_EQ(runs[2].first("exit").number("code"), 2);
}

// Neither the header nor the command line names a folder: the dialog proposes the one TMP names,
// else TEMP's, and unzips there; "." is the program's own folder.
TEST_F(Dialog, ProposesTheTemporaryFolder) {
  const fs::path folder = case_folder("default_folder");
  const fs::path tmp = folder / "tmp dir", temp = folder / "temp";
  Archive a = make_archive(folder, kSmallFiles);
  Archive dot = make_archive(folder / "dot", kSmallFiles, {"--folder", "."});
  DriveResult r = drive_all(script({
      "set TMP=" + windows_path(tmp) + "\\",
      "set TEMP=" + windows_path(temp),
      start(a.program),
      "wait-dialog 20",
      "controls",
      "press Unzip",
      "wait-box 30",
      "press OK",
      "wait-dialog",
      "press Close",
      "wait-exit 20",
      "set TMP=",
      start(a.program),
      "wait-dialog 20",
      "controls",
      "press Close",
      "wait-exit 20",
      "unset TMP",
      "set TEMP=Z:\\",
      start(a.program),
      "wait-dialog 20",
      "controls",
      "press Close",
      "wait-exit 20",
      start(dot.program),
      "wait-dialog 20",
      "controls",
      "press Close",
      "wait-exit 20",
  }));
  std::vector<Transcript> runs = runs_of(r.transcript);
  ASSERT_EQ(runs.size(), 4u) << r.report();
  EXPECT_EQ(runs[0].control(106)["text"], windows_path(tmp)) << "without its last backslash";
  EXPECT_EQ(runs[1].control(106)["text"], windows_path(temp)) << "an empty TMP is passed over";
  EXPECT_EQ(runs[2].control(106)["text"], "Z:\\") << "a drive root keeps its backslash";
  EXPECT_EQ(runs[3].control(106)["text"], windows_path(folder / "dot"));
  unzip_reference(a, folder / "reference");
  expect_same_tree(folder / "reference", tmp);
}

}  // namespace
}  // namespace e2e
