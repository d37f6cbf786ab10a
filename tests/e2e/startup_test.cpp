// The self-extractor's start-up under Wine: its checks of its own file, "-info", the question
// before the dialog, the main dialog's title, and the exit code each way of ending gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "startup/stub_config.h"
#include "tests/e2e/sfx_image.h"
#include "tests/e2e/transcript.h"
#include "tests/e2e/wine_session.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kCaption[] = "Tarvex Self-Extractor";
const char kHeaderCorrupt[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you "
    "downloaded this file, try downloading again.";
const char kIncomplete[] =
    "This is an incomplete self-extractor;\nplease re-create the file and try again.";
const char kInfo[] = "Demo archive 1.0\nMade for the start-up tests.";
const char kNote[] = "kept in the file, never shown";
const char kPrompt[] = "Unzip the demo files now?";
const char kDefaultTitle[] = "Tarvex Self-Extractor - DEMO.EXE";

// A window the program shows, what it must say, and the button the case presses in it.
struct Window {
  enum Kind { box, dialog } kind;
  std::string caption;  // a dialog's title
  std::string text;
  std::string buttons;
  std::string icon;
  std::string press;
};

Window error_box(const std::string& text) {
  return {Window::box, kCaption, text, "OK", "error", "OK"};
}

Window info_box() {
  return {Window::box, kCaption, kInfo, "OK", "none", "OK"};
}

Window prompt(const std::string& caption, const std::string& buttons, const std::string& press) {
  return {Window::box, caption, kPrompt, buttons, "none", press};
}

Window main_dialog(const std::string& title = kDefaultTitle) {
  return {Window::dialog, title, "", "", "", "Close"};
}

using Change = void (*)(SfxImage&);

struct StartupCase {
  const char* name;
  std::vector<std::string> options;  // of "sfxtool build", besides the note and the info text
  Change change;                     // what is done to the built file; none: used as built
  std::string tail;                  // the command line after the program's name
  std::vector<Window> windows;       // in the order they come; the program ends after the last
  int exit_code = 0;                 // 2 after a fatal message, 1 when the user declined
  std::string file_name = "DEMO.EXE";
  std::string started_as = "";  // the name on the command line, when it is spelt differently
};

void PrintTo(const StartupCase& c, std::ostream* os) {
  *os << c.name;
}

// The changes. Letters change case and zero bytes become letters, so that nothing the program
// runs is touched.

void change_padding(SfxImage& f) {
  f.bytes[f.stub_padding_byte()] = 'Z';
}

void change_dos_program(SfxImage& f) {
  f.bytes[f.dos_program_text()] ^= 0x20;
}

void change_note(SfxImage& f) {
  f.bytes[f.find(kNote, f.u32(f.config(CONFIG_HEADER_OFFSET)))] ^= 0x20;
}

void wrong_stub_crc(SfxImage& f) {
  const uint32_t right = f.u32(f.config(CONFIG_STUB_CRC));
  f.set_u32(f.config(CONFIG_STUB_CRC), right + 1 == 0 ? 1 : right + 1);
}

// Outside the stretch that the CRC covers, and still a place where the process starts.
void move_entry_point(SfxImage& f) {
  std::optional<uint32_t> other = f.equivalent_entry_point();
  if (!other) throw CannotMake("the stub's entry code offers no second address to start at");
  f.set_u32(f.entry_point_field(), *other);
}

void change_recorded_entry_point(SfxImage& f) {
  f.set_u32(f.config(CONFIG_ENTRY_POINT_RVA), f.u32(f.config(CONFIG_ENTRY_POINT_RVA)) + 1);
  f.refresh_stub_crc();
}

void move_end_record(SfxImage& f) {
  f.insert_before_end_record(4);
}

void clear_completion_mark(SfxImage& f) {
  f.set_u16(f.config(CONFIG_COMPLETION_MARK), 0);
  f.refresh_stub_crc();
}

// The builder never writes the OK/Cancel bit without the two-button bit.
void keep_only_ok_cancel_bit(SfxImage& f) {
  f.set_u32(f.config(CONFIG_OPTIONS), f.u32(f.config(CONFIG_OPTIONS)) & ~OPT_PROMPT_CHOICE);
  f.refresh_stub_crc();
}

const StartupCase kCases[] = {
    // "-info", exactly so spelt, anywhere on the line.
    {"info", {}, nullptr, "-info", {info_box()}},
    {"info_in_auto_folder", {}, nullptr, "/auto Z:\\tmp\\setup-info\\out", {info_box()}},
    {"info_in_capitals", {}, nullptr, "-INFO", {main_dialog()}},

    // A folder for AUTO longer than the 260 characters Windows takes: refused, nothing made.
    {"auto_folder_too_long",
     {},
     nullptr,
     "/auto Z:\\tmp\\" + std::string(300, 'x'),
     {error_box("Error in folder name specfied on the command line.")},
     2},

    // Any covered byte changed, or the stored CRC itself.
    {"stub_padding_changed", {}, change_padding, "", {error_box(kHeaderCorrupt)}, 2},
    {"dos_program_changed", {}, change_dos_program, "", {error_box(kHeaderCorrupt)}, 2},
    {"header_string_changed", {}, change_note, "", {error_box(kHeaderCorrupt)}, 2},
    {"stub_crc_wrong", {}, wrong_stub_crc, "", {error_box(kHeaderCorrupt)}, 2},
    {"damaged_before_info", {}, change_padding, "-info", {error_box(kHeaderCorrupt)}, 2},
    {"no_crc_dos_program_changed", {"--no-crc"}, change_dos_program, "", {main_dialog()}},
    {"no_crc_stub_padding_changed", {"--no-crc"}, change_padding, "", {main_dialog()}},
    {"from_sections_dos_program_changed",
     {"--crc-from-sections"},
     change_dos_program,
     "",
     {main_dialog()}},
    {"from_sections_stub_padding_changed",
     {"--crc-from-sections"},
     change_padding,
     "",
     {error_box(kHeaderCorrupt)},
     2},

    // The entry point and the end record.
    {"from_sections_entry_point_moved",
     {"--crc-from-sections"},
     move_entry_point,
     "",
     {error_box(kDamaged)},
     2},
    {"recorded_entry_point_differs", {}, change_recorded_entry_point, "", {error_box(kDamaged)}, 2},
    {"end_record_moved", {}, move_end_record, "", {error_box(kDamaged)}, 2},

    // An unfinished file; "-info" is answered before that is looked at.
    {"incomplete", {}, clear_completion_mark, "", {error_box(kIncomplete)}, 2},
    {"incomplete_info_first", {}, clear_completion_mark, "-info", {info_box()}},

    // The question before the dialog.
    {"prompt_ok",
     {"--prompt", kPrompt},
     nullptr,
     "",
     {prompt(kCaption, "OK", "OK"), main_dialog()}},
    {"prompt_ok_cancel_bit_alone",
     {"--prompt", kPrompt, "--prompt-ok-cancel"},
     keep_only_ok_cancel_bit,
     "",
     {prompt(kCaption, "OK", "OK"), main_dialog()}},
    {"prompt_yes",
     {"--prompt", kPrompt, "--prompt-yes-no"},
     nullptr,
     "",
     {prompt(kCaption, "&Yes|&No", "Yes"), main_dialog()}},
    {"prompt_no",
     {"--prompt", kPrompt, "--prompt-yes-no"},
     nullptr,
     "",
     {prompt(kCaption, "&Yes|&No", "No")},
     1},
    {"prompt_ok_of_two",
     {"--prompt", kPrompt, "--prompt-ok-cancel"},
     nullptr,
     "",
     {prompt(kCaption, "OK|Cancel", "OK"), main_dialog()}},
    {"prompt_cancel",
     {"--prompt", kPrompt, "--prompt-ok-cancel"},
     nullptr,
     "",
     {prompt(kCaption, "OK|Cancel", "Cancel")},
     1},
    {"prompt_caption",
     {"--prompt", kPrompt, "--caption", "Demo Setup"},
     nullptr,
     "",
     {prompt("Demo Setup", "OK", "OK"), main_dialog()}},
    {"prompt_empty_caption",
     {"--prompt", kPrompt, "--caption", ""},
     nullptr,
     "",
     {prompt(kCaption, "OK", "OK"), main_dialog()}},

    // The main dialog's title: the file's own name as it is on disk, in full.
    {"title_long_name",
     {},
     nullptr,
     "",
     {main_dialog("Tarvex Self-Extractor - Quarterly Report 2024 Setup.exe")},
     0,
     "Quarterly Report 2024 Setup.exe",
     "quarterly report 2024 setup.exe"},
    {"title_caption",
     {"--caption-title", "--caption", "Demo Setup"},
     nullptr,
     "",
     {main_dialog("Demo Setup")}},
    {"title_setup", {"--caption-title"}, nullptr, "", {main_dialog("Setup")}},
};

fs::path case_folder(const std::string& name) {
  fs::path folder = WineSession::shared().work_dir() / "startup" / name;
  fs::remove_all(folder);
  return folder;
}

std::vector<std::string> with_header(std::vector<std::string> options) {
  options.insert(options.begin(), {"--note", kNote, "--info", kInfo});
  return options;
}

std::string start_line(const fs::path& program, const std::string& tail) {
  return "start \"" + windows_path(program) + "\"" + (tail.empty() ? "" : " " + tail);
}

void expect_window(const Observation& seen, const Window& w) {
  if (w.kind == Window::dialog) {
    EXPECT_EQ(seen["title"], w.caption) << seen.line;
    return;
  }
  EXPECT_EQ(seen["caption"], w.caption) << seen.line;
  EXPECT_EQ(seen["text"], w.text) << seen.line;
  EXPECT_EQ(seen["buttons"], w.buttons) << seen.line;
  EXPECT_EQ(seen["icon"], w.icon) << seen.line;
}

class StartUp : public WineTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartUp, ShowsItsWindowsAndEndsWithItsCode) {
  const StartupCase& c = GetParam();
  const fs::path folder = case_folder(c.name);
  SfxImage file = build_sfx(folder, with_header(c.options));
  if (c.change) {
    try {
      c.change(file);
    } catch (const CannotMake& e) {
      GTEST_SKIP() << e.what();
    }
  }
  file.save(folder / c.file_name);

  std::string text =
      start_line(folder / (c.started_as.empty() ? c.file_name : c.started_as), c.tail) + "\n";
  for (const Window& w : c.windows) {
    text += w.kind == Window::box ? "wait-box 20\n" : "wait-dialog 20\n";
    text += "read\npress " + w.press + "\n";
  }
  text += "wait-exit 20\n";
  DriveResult r = drive(text);
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();

  std::vector<Observation> boxes = r.transcript.all("box"), dialogs = r.transcript.all("dialog");
  size_t next_box = 0, next_dialog = 0;
  for (const Window& w : c.windows) {
    std::vector<Observation>& seen = w.kind == Window::box ? boxes : dialogs;
    size_t& next = w.kind == Window::box ? next_box : next_dialog;
    ASSERT_LT(next, seen.size()) << r.report();
    expect_window(seen[next++], w);
  }
  EXPECT_EQ(r.transcript.first("exit").number("code"), c.exit_code) << r.report();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                           return std::string(info.param.name);
                         });

using StartUpPictures = WineTest;

// Pictures of the question and of the main dialog as drawn, kept in the build tree for a look.
TEST_F(StartUpPictures, QuestionAndMainDialog) {
  const fs::path folder = case_folder("pictures");
  build_sfx(folder, with_header({"--prompt", kPrompt, "--prompt-yes-no"}))
      .save(folder / "DEMO.EXE");
  DriveResult r = drive(script({
      start_line(folder / "DEMO.EXE", ""),
      "wait-box 20",
      "snap " + snapshot("prompt"),
      "press Yes",
      "wait-dialog 20",
      "read",
      "controls",
      "snap " + snapshot("main-dialog"),
      "press Close",
      "wait-exit 20",
  }));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_EQ(r.transcript.first("dialog")["title"], kDefaultTitle);
  EXPECT_FALSE(keep_snapshot("prompt").empty());
  EXPECT_FALSE(keep_snapshot("main-dialog").empty());
}

}  // namespace
}  // namespace e2e
