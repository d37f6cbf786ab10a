// Run Tarvex: the command line made from the registered open command, Shift, the .ZIP volume of
// a spanned set, and what the launch's result does to the dialog.
#include <string>

#include "extract/extraction_state.h"
#include "startup/stub_config_block.h"
#include "tests/ui/ui_fixture.h"
#include "ui/archiver.h"
#include "ui/main_dialog.h"

namespace {

using RunArchiver = UiTest;

// Scripted runs of the whole program check which command line the Run Tarvex button launches and
// whether the dialog then ends or stays open. A pass restarts the desktop, installs an archive,
// sets the registry and the launch result, and queues the user's steps; run_program comes last,
// and the recorded launches, boxes and windows are read after it. The last test needs no dialog:
// it hands buffers straight to cut_program_name.
const char open_command_key[] = "tarvex\\shell\\open\\command";
const char not_found[] = "Tarvex not found on your system.";

void register_archiver(const std::string& command) {
  desktop::set_registry_value(HKEY_CLASSES_ROOT, open_command_key, command);
}

TEST_F(RunArchiver, TheCommandIsTheRegisteredProgramAndTheQuotedOwnPath) {
  const struct {
    const char* name;
    std::string registered;
    uint32_t options;
    std::string command;
  } cases[] = {
      {"first word", "C:\\Tarvex\\TARVEX.EXE \"%1\"", 0,
       "C:\\Tarvex\\TARVEX.EXE \"C:\\SETUP.EXE\""},
      {"no blank", "C:\\Tarvex\\TARVEX.EXE", 0, "C:\\Tarvex\\TARVEX.EXE \"C:\\SETUP.EXE\""},
      // A quoted path keeps its blanks: cut at the first blank, it would start nothing.
      {"quoted path", "\"C:\\Program Files\\Tarvex\\tarvex.exe\" \"%1\"", 0,
       "\"C:\\Program Files\\Tarvex\\tarvex.exe\" \"C:\\SETUP.EXE\""},
      {"quote never closed", "\"C:\\Program Files\\x", 0,
       "\"C:\\Program Files\\x \"C:\\SETUP.EXE\""},
      {"spanned on .ZIP volumes", "tarvex.exe %1", OPT_SPANNED, "tarvex.exe \"C:\\SETUP.zip\""},
      {"spanned on .EXE volumes", "tarvex.exe %1", OPT_SPANNED | OPT_EXE_VOLUMES,
       "tarvex.exe \"C:\\SETUP.EXE\""},
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    register_archiver(c.registered);
    desktop::set_launch_result(32);  // the least that means started
    // The lambda holds c by reference. That works because the step is played inside run_program,
    // while this pass still owns the row.
    desktop::add_step(desktop::act("Run Tarvex", [&](HWND dialog) {
      // Marked only now, so that start-up reads the file as one archive.
      const_cast<StubConfig&>(stub_config).options |= c.options;
      desktop::click(GetDlgItem(dialog, ID_RUN_ARCHIVER));
    }));
    // A started archiver ends the dialog: nothing was unzipped here, nothing went wrong.
    EXPECT_EQ(run_program(), EXIT_DONE) << c.name;
    // Asserted, not just expected, because the lines below read element 0.
    ASSERT_EQ(desktop::launches().size(), 1u) << c.name;
    // In the first row the registered "%1" is dropped and the own path is added after one blank,
    // in quotes of its own. With OPT_SPANNED alone the path's extension becomes .zip.
    EXPECT_EQ(desktop::launches()[0].command_line, c.command) << c.name;
    EXPECT_EQ(desktop::launches()[0].show, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_TRUE(desktop::window(main_window()).ended) << c.name;
    EXPECT_TRUE(desktop::boxes().empty()) << c.name;
  }
}

TEST_F(RunArchiver, NotFoundWithoutTheKeyOrWithShiftHeld) {
  for (bool shift : {false, true}) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    // The command is registered in the Shift pass, so there the box can come only from the held
    // key. The first pass leaves the command out, and the box comes from its absence.
    if (shift) {
      register_archiver("tarvex.exe %1");
      desktop::hold_key(VK_SHIFT);
    }
    desktop::add_step(desktop::press(ID_RUN_ARCHIVER));
    desktop::expect_box(IDOK, not_found);
    desktop::add_step(desktop::act(
        "still open", [](HWND dialog) { EXPECT_FALSE(desktop::window(dialog).ended); }));
    desktop::add_step(press_close());
    run_program();
    EXPECT_TRUE(desktop::launches().empty()) << shift;
    const desktop::Box& box = desktop::boxes().at(0);
    EXPECT_EQ(box.text, message(27));
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(box.owner, main_window());
  }
}

TEST_F(RunArchiver, AProgramThatDoesNotStartLeavesTheDialogOpenWithoutAWord) {
  // 32 is the least result that means started, so 31 is the last failing value.
  for (UINT result : {0u, 2u, 31u}) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    register_archiver("tarvex.exe %1");
    desktop::set_launch_result(result);
    desktop::add_step(desktop::press(ID_RUN_ARCHIVER));
    desktop::add_step(desktop::act(
        "still open", [](HWND dialog) { EXPECT_FALSE(desktop::window(dialog).ended); }));
    desktop::add_step(press_close());
    run_program();
    // One launch was tried, which tells this case from a missing command, where none is made.
    EXPECT_EQ(desktop::launches().size(), 1u) << result;
    EXPECT_TRUE(desktop::boxes().empty()) << result;
  }
}

TEST_F(RunArchiver, TheProgramNameOutOfTheOpenCommand) {
  const struct {
    const char* value;
    const char* program;
  } cases[] = {
      {"", ""},
      {"tarvex.exe", "tarvex.exe"},
      {"tarvex.exe /open %1", "tarvex.exe"},
      {" leading blank", ""},
      {"\"C:\\A B\\t.exe\"", "\"C:\\A B\\t.exe\""},
      {"\"C:\\A B\\t.exe\"/x", "\"C:\\A B\\t.exe\""},
      {"\"", "\""},
  };
  for (const auto& c : cases) {
    char value[ARCHIVER_VALUE_SIZE];
    lstrcpyA(value, c.value);
    // The cut is made in place. An unquoted name ends before the first blank, so a leading blank
    // leaves nothing. A quoted name ends after its closing quote, which is kept, so the /x right
    // behind it goes.
    cut_program_name(value);
    EXPECT_STREQ(value, c.program) << c.value;
  }
}

}  // namespace
