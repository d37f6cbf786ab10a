// The exit code, for the script that runs a self-extractor: 0 when it did its job or the user
// just closed it, 1 when the user gave up, 2 after a fatal message.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "extract/extraction_state.h"
#include "startup/stub_config_block.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"

namespace {

using ExitStatus = UiTest;

// Each row of a table runs the whole program once and names the exit code it must return. The loop
// restarts the desktop, installs a plain one-entry archive, lets the row's closure adjust the
// scene, and runs the program with the row's command-line tail. The closures queue script steps
// and expected boxes, and some put another program image in place of the plain one. A row passes
// when the code matches and no queued step is left over.
TEST_F(ExitStatus, EveryWayTheProgramEndsHasItsCode) {
  struct Case {
    const char* name;
    int exit_code;
    std::function<void()> arrange;
    const char* tail = "";
  };
  const Case cases[] = {
      {"closed without unzipping", EXIT_DONE, [] { desktop::add_step(press_close()); }},
      {"closed after a completed run", EXIT_DONE,
       [] {
         desktop::add_step(press_unzip());
         desktop::expect_box(IDOK, "unzipped successfully");
         desktop::add_step(press_close());
       }},
      {"closed with the close box after Help", EXIT_DONE,
       [] {
         desktop::add_step(desktop::press(ID_HELP));
         desktop::expect_box(IDOK, "To unzip all files");
         desktop::add_step(desktop::close_box());
       }},
      {"the information text", EXIT_DONE, [] { desktop::expect_box(IDOK, ""); }, " -info"},
      {"unattended and completed", EXIT_DONE, [] {}, " -auto"},
      {"the opening prompt declined", EXIT_GAVE_UP,
       [this] {
         ImageRecipe recipe;
         recipe.header_strings = {"C:\\out", "", "Go on?", "", ""};
         recipe.options = OPT_PROMPT_CHOICE;
         install(make_program_image(recipe));
         desktop::expect_box(IDNO, "Go on?");
       }},
      {"Yes to the abort question", EXIT_GAVE_UP,
       [this] {
         // 8192 stored bytes make four blocks of 2048, so the run has messages to pump while the
         // click on Close waits.
         install_archive({stored_random_entry("big.bin", 8192)});
         desktop::add_step(press_unzip());
         desktop::add_step(click_during_run(ID_CLOSE));
         desktop::expect_box(IDYES, "Abort unzip operation?");
       }},
      {"Cancel at the overwrite question", EXIT_GAVE_UP,
       [this] {
         std::filesystem::create_directories(out());
         // The old file bears the name of the plain archive's entry, which raises the question. No
         // Close step follows, because a run that does not complete ends the dialog itself.
         std::ofstream(out() / "a.txt") << "old";
         desktop::add_step(press_unzip());
         desktop::expect_box(IDCANCEL, "already exists");
       }},
      {"unattended, closed after a refused folder", EXIT_GAVE_UP,
       [this] {
         // Automatic mode comes from the configuration here, so the row needs no tail. The refusal
         // returns before the run starts, leaving the status that initialise set for unattended
         // use.
         install_archive({text_entry("a.txt", "a")}, OPT_AUTO, "");
         desktop::expect_box(IDOK, "No folder specified.");
         desktop::add_step(press_close());
       }},
      {"unattended, cancelled password", EXIT_GAVE_UP,
       [this] {
         ZipEntry e = text_entry("a.txt", "a");
         e.password = "pw";
         install_archive({e}, OPT_ENCRYPTED);
         // The step is bound to the password dialog. Cancelling there leaves the main dialog open,
         // hence the Close step after it.
         desktop::add_step(desktop::press(IDCANCEL).for_dialog("Password"));
         desktop::add_step(press_close());
       },
       " -auto"},
      {"a damaged file", EXIT_FATAL,
       [this] {
         ProgramImage image = make_program_image();
         image.bytes[80] ^= 1;
         install(image);
         desktop::expect_box(IDOK, "header corrupt");
       }},
      {"an incomplete self-extractor", EXIT_FATAL,
       [this] {
         ImageRecipe recipe;
         recipe.complete = false;
         install(make_program_image(recipe));
         desktop::expect_box(IDOK, "incomplete self-extractor");
       }},
      {"Win32s", EXIT_FATAL,
       [] {
         desktop::set_version(0x80000A03);
         desktop::expect_box(IDOK, "requires Windows 95");
       }},
      {"a full disk during the run", EXIT_FATAL,
       [this] {
         install_archive({stored_random_entry("big.bin", 8192)});
         desktop::set_disk_space(4096);
         desktop::add_step(press_unzip());
         desktop::expect_box(IDOK, "disk full");
       }},
      {"unattended, a read-only file answered Yes", EXIT_FATAL,
       [this] {
         std::filesystem::create_directories(out());
         std::ofstream(out() / "a.txt") << "old";
         // Yes permits overwriting but does not lift the read-only permission, so a second box
         // reports the failed creation.
         std::filesystem::permissions(out() / "a.txt", std::filesystem::perms::owner_read);
         desktop::expect_box(IDYES, "already exists");
         desktop::expect_box(IDOK, "Can't create output file: C:\\out\\a.txt");
       },
       " -auto"},
      {"unattended, a fatal message", EXIT_FATAL,
       [this] {
         ZipEntry e = text_entry("a.txt", "a");
         e.crc = 1;
         install_archive({e});
         desktop::expect_box(IDOK, "Bad CRC");
       },
       " -auto"},
      {"no dialog to be had", EXIT_FATAL, [] { desktop::fail_call(desktop::Call::dialog, 1); }},
  };
  for (const Case& c : cases) {
    restart_desktop();
    install_archive({text_entry("a.txt", "a")});
    // This must follow the plain install, or that install would undo the archive a row puts in
    // place.
    c.arrange();
    EXPECT_EQ(run_program(c.tail), c.exit_code) << c.name;
    // A run that ended too early could still return the right code; leftover steps give it away.
    EXPECT_EQ(desktop::steps_pending(), 0u) << c.name;
  }
}

}  // namespace
