// The main dialog as a user meets it: what it shows when it opens, Unzip with its checks and its
// result, automatic mode, the abort question, Help, About and Browse.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/extraction_state.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"

namespace {

using MainDialog = UiTest;

// These tests run the whole program against a scripted desktop and compare what the main dialog
// shows, writes and returns. Each one installs an archive, queues the user's steps and the boxes
// expected in answer, and only then calls run_program, which plays the script to its end. Checks
// that need a live window sit inside a queued step, while the others read the window records,
// boxes and files afterwards. Tests with a table restart the desktop for each row, so that nothing
// carries over from the row before.
TEST_F(MainDialog, TheIntroductionNamesTheArchiveOnlyWhenTheNameFits) {
  const struct {
    std::string name;
    const char* named_as;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRST.EXE", "ABCDEFGHIJKLMNOPQRST.EXE"},   // 24 characters
      {"ABCDEFGHIJKLMNOPQRSTU.EXE", "this self-extractor file"},  // 25
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    // The rename has to follow install_archive, which writes the program as SETUP.EXE.
    rename_program(c.name);
    desktop::add_step(press_close());
    EXPECT_EQ(run_program(), EXIT_DONE);
    // The dialog replaces a name only when it is longer than the limit: 24 characters are not more
    // than 24 and stay, 25 give way to the general wording.
    EXPECT_EQ(control_text(101), std::string("To unzip all files in ") + c.named_as +
                                     " to the specified folder press the Unzip button.");
    // The title is never shortened.
    EXPECT_EQ(desktop::window(main_window()).text, "Tarvex Self-Extractor - " + c.name);
  }
}

TEST_F(MainDialog, OpensCentredWithItsControlsSet) {
  // The option in the configuration is what ticks the overwrite box checked below.
  install_archive({text_entry("a.txt", "a")}, OPT_OVERWRITE);
  desktop::add_step(desktop::act("look at the open dialog", [](HWND dialog) {
    EXPECT_EQ(main_dialog, dialog);
    EXPECT_EQ(desktop::foreground_window(), dialog);
    EXPECT_EQ(desktop::active_window(), dialog);
    RECT r;
    GetWindowRect(dialog, &r);
    // centre_on_screen computes (screen + left - right) / 2, which is the same value: a dialog 300
    // wide on this screen of 1024 starts at 362.
    EXPECT_EQ(r.left, (1024 - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (768 - (r.bottom - r.top)) / 2);
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_FOLDER, EM_GETLIMITTEXT, 0, 0), 260);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, ID_UNUSED_CHECK)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, ID_METER)));
    // The status line is visible though its text is empty; the meter takes its place only during a
    // run.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, ID_STATUS)));
    EXPECT_NE(GetDlgItem(dialog, ID_BROWSE), nullptr);
    // The dialog procedure answers WM_INITDIALOG with TRUE, which leaves the choice of the first
    // focus to the dialog manager.
    EXPECT_EQ(GetDlgItem(dialog, ID_FOLDER), desktop::focus());
  }));
  desktop::add_step(press_close());
  run_program();
  EXPECT_EQ(control(106).text, "C:\\out");
  EXPECT_EQ(control_text(109), "");
  // Close ends the dialog with 1, and so does an aborted run. Only the exit status tells the two
  // apart.
  EXPECT_EQ(desktop::window(main_window()).end_result, 1);
}

TEST_F(MainDialog, TheFolderItProposes) {
  const struct {
    const char* header_folder;
    const char* tmp;
    const char* shown;
  } cases[] = {
      {"D:\\given", "C:\\tmp", "D:\\given"},
      {".", nullptr, "C:\\sub"},  // the program's own folder, made current by start-up
      {"", "C:\\tmp\\", "C:\\tmp"},
      {"", nullptr, ""},  // nothing qualifies: no TMP, no TEMP, no Windows folder to make TEMP in
  };
  for (const auto& c : cases) {
    // The environment has to be cleared between rows: the third sets TMP, and the fourth expects
    // an empty field because there is none.
    restart_desktop();
    std::filesystem::create_directories(folder / "sub");
    install_archive({text_entry("a.txt", "a")}, 0, c.header_folder);
    std::filesystem::rename(program_file(), folder / "sub/SETUP.EXE");
    desktop::set_module_path("C:\\sub\\SETUP.EXE");
    // The folder in TMP is never created here. It is proposed on the strength of the variable
    // alone, with its final backslash dropped, and only when the header names no folder.
    if (c.tmp) desktop::set_environment("TMP", c.tmp);
    desktop::add_step(press_close());
    run_program();
    EXPECT_EQ(control_text(106), c.shown) << c.header_folder;
  }
}

TEST_F(MainDialog, BrowseOnlyWithTheNewShellAndAllThreeEntryPoints) {
  const struct {
    const char* name;
    // In GetVersion's layout the low byte is the major version and the next byte the minor one:
    // 0x3303 reads as 3 and 0x33, which is 51, so 3.51.
    DWORD version;
    bool library;
    bool entry_points;
    bool browse;
  } cases[] = {
      {"Windows 95", 0x80000004, true, true, true},
      {"NT 3.51", 0x00003303, true, true, false},
      {"no Shell32.dll", 0x0A280105, false, true, false},
      {"Shell32.dll without the entry points", 0x0A280105, true, false, false},
      {"Shell32.dll without SHGetMalloc", 0x0A280105, true, true, false},
  };
  for (const auto& c : cases) {
    restart_desktop();
    desktop::set_version(c.version);
    desktop::set_shell_library(c.library, c.entry_points);
    // The two flags cannot describe a single missing entry point, so this row is picked out by its
    // name. The text searched for here and the row's name have to change together.
    if (std::string(c.name).find("SHGetMalloc") != std::string::npos)
      desktop::set_shell_entry_points(true, false, true);
    install_archive({text_entry("a.txt", "a")});
    // Capturing the row by reference is sound because the step runs inside run_program, while the
    // loop variable still exists.
    desktop::add_step(desktop::act("look for Browse", [&](HWND dialog) {
      // An unavailable Browse button is destroyed rather than hidden, so looking it up gives null.
      EXPECT_EQ(GetDlgItem(dialog, ID_BROWSE) != nullptr, c.browse) << c.name;
    }));
    desktop::add_step(press_close());
    run_program();
  }
}

TEST_F(MainDialog, OnFarEastCodePagesTheTextsTakeTheSubstituteFont) {
  desktop::set_code_page(932);
  install_archive({text_entry("a.txt", "a")});
  desktop::add_step(press_close());
  run_program();
  // Without a font the comparisons below would say nothing, so the test stops here when none was
  // made.
  ASSERT_NE(substitute_font, nullptr);
  EXPECT_EQ(control(101).font, substitute_font);
  EXPECT_EQ(control(109).font, substitute_font);
  // The dialog procedure passes the font on to the introduction and the status line alone; the
  // folder field and the button keep their own.
  EXPECT_NE(control(106).font, substitute_font);
  EXPECT_NE(control(1).font, substitute_font);
}

TEST_F(MainDialog, UnzipUnzipsAndReportsTheCount) {
  // The second entry lies in a subfolder, so the run must also create that folder and still count
  // two files.
  install_archive({text_entry("a.txt", "first"), text_entry("sub/b.txt", "second")});
  desktop::add_step(press_unzip());
  desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
  desktop::add_step(desktop::act("look after the run", [](HWND dialog) {
    // The button is disabled for the length of the run and enabled again only after the result box
    // has been answered.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_UNZIP)));
  }));
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  EXPECT_EQ(read_file(out() / "a.txt"), "first");
  EXPECT_EQ(read_file(out() / "sub/b.txt"), "second");
  const desktop::Box& box = desktop::boxes().at(0);
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.owner, main_window());
  EXPECT_EQ(box.caption, "Tarvex Self-Extractor");
  // The status line and the box are filled from the same formatted message, and the line keeps it
  // after the box is gone.
  EXPECT_EQ(control_text(109), "2 file(s) unzipped successfully");
  // A small run ends before the meter's timer: the meter never came up, and the timer is gone.
  EXPECT_FALSE(was_shown(201));
  EXPECT_TRUE(desktop::timers().empty());
}

TEST_F(MainDialog, AFolderThatCannotBeUsedIsRefusedAndTheDialogStaysOpen) {
  const struct {
    const char* name;
    UINT code_page;
    std::string typed;
    const char* message;
  } cases[] = {
      {"empty", 1252, "", "No folder specified."},
      {"double-byte character with a backslash byte", 932, "C:\\\x95\x5C",
       "The selected folder contains unsupported\ncharacters, please choose a different folder."},
  };
  for (const auto& c : cases) {
    restart_desktop();
    desktop::set_code_page(c.code_page);
    install_archive({text_entry("a.txt", "a")});
    // The field opens with the header's folder, so it must be cleared first, or the row for an
    // empty folder would unzip to C:\out.
    desktop::add_step(desktop::act("clear the folder",
                                   [](HWND dialog) { SetDlgItemTextA(dialog, ID_FOLDER, ""); }));
    if (!c.typed.empty()) desktop::add_step(desktop::type(ID_FOLDER, c.typed));
    desktop::add_step(press_unzip());
    desktop::expect_box(IDOK, c.message);
    // Close is now the default button: Enter closes the dialog.
    desktop::add_step(desktop::key(VK_RETURN));
    // In attended use a refused folder leaves the exit status alone, so closing afterwards still
    // counts as done.
    EXPECT_EQ(run_program(), EXIT_DONE) << c.name;
    ASSERT_EQ(desktop::boxes().size(), 1u) << c.name;
    EXPECT_EQ(desktop::boxes()[0].text, c.message);
    EXPECT_EQ(desktop::boxes()[0].type, static_cast<UINT>(MB_ICONERROR));
    // Unzip disables its button before it checks the folder, so the refusal has to enable it again
    // or the user could not retry.
    EXPECT_TRUE(control(ID_UNZIP).enabled()) << c.name;
    // The default style moves to Close before the folder is checked, which is why even a refused
    // attempt changes both buttons.
    EXPECT_EQ(control(ID_UNZIP).style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    EXPECT_EQ(control(ID_CLOSE).style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    // The refusal comes before any extraction, so not even the target folder is created.
    EXPECT_FALSE(std::filesystem::exists(out())) << c.name;
  }
}

TEST_F(MainDialog, TheOverwriteOptionIsReadWhenUnzipIsPressed) {
  install_archive({text_entry("a.txt", "new")});
  std::filesystem::create_directories(out());
  std::ofstream(out() / "a.txt") << "old";
  // The box starts unticked and is ticked while the dialog is open. A value taken only at opening
  // would bring up the overwrite question, for which the script has no answer.
  desktop::add_step(desktop::act(
      "tick the option", [](HWND dialog) { desktop::click(GetDlgItem(dialog, ID_OVERWRITE)); }));
  desktop::add_step(press_unzip());
  desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
  desktop::add_step(press_close());
  run_program();
  EXPECT_EQ(read_file(out() / "a.txt"), "new");
  EXPECT_TRUE(extraction.overwrite_without_prompt);
}

TEST_F(MainDialog, AutomaticModeUnzipsAndClosesByItself) {
  install_archive({text_entry("a.txt", "a")});
  // No steps are queued: the dialog posts Unzip to itself when it opens, and a completed run posts
  // Close.
  EXPECT_EQ(run_program(" -auto"), EXIT_DONE);
  EXPECT_TRUE(desktop::boxes().empty());
  EXPECT_EQ(read_file(out() / "a.txt"), "a");
  // In automatic mode the count goes to the status line only, since the result box is left out.
  EXPECT_EQ(control_text(109), "1 file(s) unzipped successfully");
}

// Start-up makes the program's folder the current one, so a relative folder lies beside the
// program wherever it was started from; the question names the file as the folder was given.
TEST_F(MainDialog, AutomaticModeTakesARelativeFolderInTheProgramsFolder) {
  install_archive({text_entry("a.txt", "a")});
  std::filesystem::create_directories(folder / "program");
  std::filesystem::create_directories(folder / "started here");
  std::filesystem::rename(program_file(), folder / "program/SETUP.EXE");
  desktop::set_module_path("C:\\program\\SETUP.EXE");
  // Starting from a different folder is what gives the test its force; otherwise both possible
  // places for the output would be the same.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\started here"));
  EXPECT_EQ(run_program(" -auto out"), EXIT_DONE);
  EXPECT_EQ(read_file(folder / "program/out/a.txt"), "a");
  EXPECT_TRUE(std::filesystem::is_empty(folder / "started here"));

  // The first run left the program's folder current, so the starting folder is set again. Its
  // a.txt is still there as well, and that is what makes the second run ask.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\started here"));
  desktop::expect_box(IDCANCEL, "File out\\a.txt already exists.  Overwrite file?");
  EXPECT_EQ(run_program(" -auto out"), EXIT_GAVE_UP);
}

TEST_F(MainDialog, AutomaticModeStaysOpenAfterAFailedCheck) {
  install_archive({text_entry("a.txt", "a")}, OPT_AUTO, "");
  desktop::expect_box(IDOK, "No folder specified.");
  // Automatic mode posts Close only after a completed run. A refused folder never gets that far,
  // so the dialog waits for the user.
  desktop::add_step(
      desktop::act("still open", [](HWND dialog) { EXPECT_FALSE(desktop::window(dialog).ended); }));
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_GAVE_UP);
}

TEST_F(MainDialog, AbortingARunEndsTheDialogAndKeepsWhatWasWritten) {
  const struct {
    int answer;
    int exit_code;
    const char* status;
  } cases[] = {
      {IDYES, EXIT_GAVE_UP, "Unzip Aborted"},
      {IDNO, EXIT_DONE, "2 file(s) unzipped successfully"},
  };
  for (const auto& c : cases) {
    restart_desktop();
    // 20000 bytes at 2048 a block are ten writes, room enough for a click in mid-run. The small
    // entry after it shows whether the run went on.
    install_archive({stored_random_entry("big.bin", 20000), text_entry("z.txt", "last")});
    desktop::add_step(press_unzip());
    desktop::add_step(click_during_run(ID_CLOSE));
    desktop::expect_box(c.answer, "Abort unzip operation?");
    // After No the run goes on to its result box, and the dialog then needs closing. After Yes it
    // ends the dialog itself, so a Close step would have no window left.
    if (c.answer == IDNO) {
      desktop::expect_box(IDOK, "unzipped successfully");
      desktop::add_step(press_close());
    }
    EXPECT_EQ(run_program(), c.exit_code);
    const desktop::Box& question = desktop::boxes().at(0);
    // The second button, No, is the default, so a stray Enter does not abort the run.
    EXPECT_EQ(question.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(question.owner, main_window());
    EXPECT_EQ(control_text(109), c.status);
    EXPECT_TRUE(desktop::window(main_window()).ended);
    // The file being written stays on disk after either answer; an abort does not delete it.
    EXPECT_TRUE(std::filesystem::exists(out() / "big.bin"));
    EXPECT_EQ(std::filesystem::exists(out() / "z.txt"), c.answer == IDNO);
  }
}

TEST_F(MainDialog, AFatalErrorInARunEndsTheDialogAsAborted) {
  ZipEntry damaged = text_entry("a.txt", "some text");
  // The text itself is intact and only the recorded checksum is wrong, so the error can come from
  // nothing but the comparison.
  damaged.crc = 0x12345678;
  install_archive({damaged});
  desktop::add_step(press_unzip());
  desktop::expect_box(IDOK, "Bad CRC");
  // No Close step is queued, because a run that fails ends the dialog by itself.
  EXPECT_EQ(run_program(), EXIT_FATAL);
  EXPECT_EQ(control_text(109), "Unzip Aborted");
  EXPECT_EQ(desktop::boxes().at(0).owner, main_window());
}

TEST_F(MainDialog, HelpNamesTheArchiveInFullHoweverLongItsName) {
  // With this name the text passes the 500 bytes of the shared message buffer.
  const std::string long_name = std::string(240, 'N') + ".EXE";
  // This guards the test's own premise: if the catalog text were shortened, the long name might no
  // longer pass the limit and the second round would prove nothing.
  ASSERT_GT(message_with(38, long_name).size(), 500u);
  // The help box's buffer holds the text with the longest name the program's path can hold.
  EXPECT_GE(size_t{HELP_TEXT_SIZE}, message_with(38, std::string(PATH_FIELD - 1, 'N')).size() + 1);
  for (const std::string& name : {std::string("SETUP.EXE"), long_name}) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    if (name != "SETUP.EXE") rename_program(name);
    desktop::add_step(desktop::press(ID_HELP));
    desktop::expect_box(IDOK, "To unzip all files in " + name + " press the \"Unzip\" button.");
    desktop::add_step(press_close());
    run_program();
    const desktop::Box& box = desktop::boxes().at(0);
    // The scripted box checks only a part of the text, so the whole message is compared here to
    // catch a cut at its end.
    EXPECT_EQ(box.text, message_with(38, name));
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(box.owner, main_window());
  }
}

TEST_F(MainDialog, AboutShowsTheAboutText) {
  install_archive({text_entry("a.txt", "a")});
  desktop::add_step(desktop::press(ID_ABOUT));
  desktop::expect_box(IDOK, "created with the Tarvex Self-Extractor");
  // About returns to the open dialog, so the script still has to close it.
  desktop::add_step(press_close());
  run_program();
  const desktop::Box& box = desktop::boxes().at(0);
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.caption, "Tarvex Self-Extractor");
  EXPECT_EQ(box.owner, main_window());
}

TEST_F(MainDialog, BrowseShowsAChosenFolderAndLeavesTheFieldOtherwise) {
  // Only the first outcome may change the folder field. The others stop at different points: in
  // the browser, after it, and before it opens.
  enum class Answer { pick, cancel, no_conversion, no_allocator };
  const struct {
    const char* name;
    Answer answer;
    const char* shown;
  } cases[] = {
      {"picked", Answer::pick, "C:\\picked"},
      {"cancelled", Answer::cancel, "C:\\out"},
      {"item list not convertible", Answer::no_conversion, "C:\\out"},
      {"no shell allocator", Answer::no_allocator, "C:\\out"},
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    // The script needs an answer only where the browser opens. A failed conversion also begins
    // with a chosen folder, while a missing allocator never gets as far as asking.
    if (c.answer == Answer::cancel) desktop::expect_browse_cancel();
    if (c.answer == Answer::pick || c.answer == Answer::no_conversion)
      desktop::expect_browse("C:\\picked");
    // The failures are armed inside the step, just before the click, so that they strike the calls
    // Browse makes and not earlier ones from start-up.
    desktop::add_step(desktop::act("press Browse", [&](HWND dialog) {
      if (c.answer == Answer::no_conversion)
        desktop::fail_call(desktop::Call::path_from_id_list, 1);
      if (c.answer == Answer::no_allocator) desktop::fail_call(desktop::Call::shell_allocator, 1);
      desktop::click(GetDlgItem(dialog, ID_BROWSE));
    }));
    desktop::add_step(press_close());
    run_program();
    EXPECT_EQ(control_text(106), c.shown) << c.name;
    // The item list belongs to the shell's allocator, so it has to be freed and the allocator
    // released on each path, including the one where the list yields no path.
    EXPECT_EQ(desktop::shell_blocks_live(), 0u) << c.name;
    EXPECT_EQ(desktop::shell_allocator_references(), 0) << c.name;
    // Without an allocator no browser was opened, so there is no record to look at and the
    // remaining checks are skipped.
    if (c.answer == Answer::no_allocator) {
      EXPECT_TRUE(desktop::browses().empty());
      continue;
    }
    ASSERT_EQ(desktop::browses().size(), 1u) << c.name;
    const desktop::Browse& browse = desktop::browses()[0];
    EXPECT_EQ(browse.owner, main_window());
    EXPECT_FALSE(browse.has_root);
    EXPECT_TRUE(browse.has_display_buffer);
    EXPECT_EQ(browse.title, "Unzip to Folder:");
    EXPECT_EQ(browse.flags, 9u);
    EXPECT_FALSE(browse.has_callback);
  }
}

}  // namespace
