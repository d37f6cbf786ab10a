// The password dialog: when it is shown, what OK and Cancel keep, and what a wrong password or a
// lack of memory does to the run.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"
#include "ui/password_dialog.h"

namespace {

using PasswordDialog = UiTest;

// The steps find the password dialog by this title and password_dialogs counts by it, so it must
// match the program's title to the letter.
const char password_title[] = "Tarvex Self-Extractor - Password";

// Sets the password of this one entry only. That the archive holds encrypted entries is a separate
// option, which the tests pass to install_archive as OPT_ENCRYPTED.
ZipEntry secret_entry(const std::string& name, const std::string& text,
                      const std::string& password = "secret") {
  ZipEntry e = text_entry(name, text);
  e.password = password;
  return e;
}

desktop::Step type_password(const std::string& text) {
  return desktop::type(ID_PASSWORD_FIELD, text).for_dialog(password_title);
}

desktop::Step press_in_password_dialog(int id) {
  return desktop::press(id).for_dialog(password_title);
}

// A null pointer cannot be made into a std::string, and the marker keeps "no password" apart from
// an empty one. The value can be read after a run because it is only forgotten at the next
// run_program or in TearDown.
std::string stored_password() {
  return extraction.password ? extraction.password : "<none>";
}

size_t password_dialogs() {
  size_t n = 0;
  // The comparison adds 0 or 1. Dialogs that have already closed are still listed, so the count
  // covers the whole program run.
  for (HWND d : desktop::dialogs()) n += desktop::window(d).text == password_title;
  return n;
}

TEST_F(PasswordDialog, NotAskedWhenNothingIsEncrypted) {
  install_archive({text_entry("a.txt", "a")});
  desktop::add_step(press_unzip());
  desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  EXPECT_EQ(password_dialogs(), 0u);
}

TEST_F(PasswordDialog, TheRightPasswordUnzips) {
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  desktop::add_step(press_unzip());
  desktop::add_step(desktop::act("look at the password dialog", [](HWND dialog) {
                      EXPECT_EQ(desktop::window(dialog).owner, main_dialog);
                      EXPECT_EQ(desktop::focus(), GetDlgItem(dialog, ID_PASSWORD_FIELD));
                      RECT r;
                      GetWindowRect(dialog, &r);
                      // The screen is taken as 1024 by 768. A dialog 300 wide, for instance, must
                      // start at (1024 - 300) / 2 = 362.
                      EXPECT_EQ(r.left, (1024 - (r.right - r.left)) / 2);
                      EXPECT_EQ(r.top, (768 - (r.bottom - r.top)) / 2);
                    }).for_dialog(password_title));
  desktop::add_step(type_password("secret"));
  // Enter has to act as OK; the other tests press the button itself.
  desktop::add_step(desktop::key(VK_RETURN).for_dialog(password_title));
  desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  EXPECT_EQ(read_file(out() / "a.txt"), "hidden");
  EXPECT_EQ(stored_password(), "secret");
}

// The script has no Close step, because the program ends by itself after the fatal message.
TEST_F(PasswordDialog, AWrongPasswordEndsTheRunAsAFailure) {
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  desktop::add_step(press_unzip());
  desktop::add_step(type_password("guess"));
  desktop::add_step(press_in_password_dialog(IDOK));
  desktop::expect_box(IDOK, "Incorrect password specified");
  EXPECT_EQ(run_program(), EXIT_FATAL);
  EXPECT_EQ(control_text(ID_STATUS), "Unzip Aborted");
}

// Both Unzips happen within one program run, so the password of the first is still stored at the
// second. Whether the dialog comes up again depends on the last entry: in the first case a.txt is
// encrypted too, yet it is unzipped with the kept password and nothing is asked.
TEST_F(PasswordDialog, ASecondUnzipAsksAgainWhenTheLastEntryWasEncrypted) {
  enum class Second { not_asked, cancel, new_password };
  const struct {
    const char* name;
    bool last_encrypted;
    Second second;
    const char* kept;
    int exit_code;
  } cases[] = {
      {"last entry plain", false, Second::not_asked, "secret", EXIT_DONE},
      {"Cancel keeps the old password", true, Second::cancel, "secret", EXIT_DONE},
      {"OK replaces it", true, Second::new_password, "other", EXIT_FATAL},
  };
  for (const auto& c : cases) {
    restart_desktop();
    std::vector<ZipEntry> entries = {secret_entry("a.txt", "one")};
    entries.push_back(c.last_encrypted ? secret_entry("b.txt", "two") : text_entry("b.txt", "two"));
    // The second Unzip finds the files of the first. Without the overwrite option the question
    // about existing files would come up, and the script has no answer for it.
    install_archive(entries, OPT_ENCRYPTED | OPT_OVERWRITE);
    desktop::add_step(press_unzip());
    desktop::add_step(type_password("secret"));
    desktop::add_step(press_in_password_dialog(IDOK));
    desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
    desktop::add_step(press_unzip());
    switch (c.second) {
      case Second::not_asked:
        desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
        desktop::add_step(press_close());
        break;
      case Second::cancel:
        desktop::add_step(desktop::key(VK_ESCAPE).for_dialog(password_title));
        // Cancel brings no message box, so the enabled Unzip button is the sign that the main
        // dialog is ready for use again.
        desktop::add_step(desktop::act("look after Cancel", [](HWND dialog) {
          EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_UNZIP)));
        }));
        desktop::add_step(press_close());
        break;
      case Second::new_password:
        desktop::add_step(type_password("other"));
        desktop::add_step(press_in_password_dialog(IDOK));
        desktop::expect_box(IDOK, "Incorrect password specified");
        break;
    }
    EXPECT_EQ(run_program(), c.exit_code) << c.name;
    // The first Unzip asks once in each case. A second dialog counts even when it was cancelled.
    EXPECT_EQ(password_dialogs(), c.second == Second::not_asked ? 1u : 2u) << c.name;
    EXPECT_EQ(stored_password(), c.kept) << c.name;
  }
}

TEST_F(PasswordDialog, ALongPasswordIsCutTo254Characters) {
  const std::string typed(300, 'p');
  // The entry is encrypted with the first 254 of the 300 characters typed, so the run only
  // succeeds if the cut password is also the one used to decrypt, not just the one stored.
  install_archive({secret_entry("a.txt", "hidden", typed.substr(0, 254))}, OPT_ENCRYPTED);
  desktop::add_step(press_unzip());
  desktop::add_step(type_password(typed));
  desktop::add_step(press_in_password_dialog(IDOK));
  desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  EXPECT_EQ(stored_password(), typed.substr(0, 254));
}

TEST_F(PasswordDialog, OkOnAnEmptyFieldKeepsTheDialogOpen) {
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  desktop::add_step(press_unzip());
  // Nothing was typed before this, so OK meets an empty field.
  desktop::add_step(press_in_password_dialog(IDOK));
  desktop::add_step(desktop::act("still asking", [](HWND dialog) {
                      EXPECT_FALSE(desktop::window(dialog).ended);
                      EXPECT_EQ(extraction.password, nullptr);
                    }).for_dialog(password_title));
  desktop::add_step(press_in_password_dialog(IDCANCEL));
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  // install_archive removed the folder, so it could only exist if this run had made it. A
  // cancelled run must leave nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(out()));
  EXPECT_EQ(stored_password(), "<none>");
}

// Works in two passes. The first run measures which allocation after the click belongs to the
// dialog template; the runs after it make the first allocation or that one fail.
TEST_F(PasswordDialog, WithoutMemoryForItsTemplate) {
  // How many allocations Unzip makes up to the password dialog's own template block, its last.
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  int at_unzip = 0, template_block = 0;
  desktop::add_step(desktop::act("Unzip", [&](HWND dialog) {
    // Read before the click, so the difference taken once the dialog is up holds only what Unzip
    // itself allocated.
    at_unzip = desktop::calls_made(desktop::Call::allocation);
    desktop::click(GetDlgItem(dialog, ID_UNZIP));
  }));
  desktop::add_step(desktop::act("count", [&](HWND) {
                      template_block = desktop::calls_made(desktop::Call::allocation) - at_unzip;
                    }).for_dialog(password_title));
  desktop::add_step(press_in_password_dialog(IDCANCEL));
  desktop::add_step(press_close());
  run_program();
  // The first allocation is the working block. With a count of 1 both cases below would fail the
  // same allocation.
  ASSERT_GT(template_block, 1);

  const struct {
    const char* name;
    int failing_allocation;  // counted from Unzip
    int exit_code;
  } cases[] = {
      // The working block: a fatal message, which ends the program.
      {"working block", 1, EXIT_FATAL},
      // The template's own block: as if the user had cancelled.
      {"template block", template_block, EXIT_DONE},
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
    desktop::add_step(desktop::act("Unzip", [&](HWND dialog) {
      // The failing call is counted from here, which matches the count taken in the first run only
      // if nothing allocates before the click.
      desktop::fail_call(desktop::Call::allocation, c.failing_allocation);
      desktop::click(GetDlgItem(dialog, ID_UNZIP));
    }));
    if (c.exit_code == EXIT_FATAL) {
      desktop::expect_box(IDOK, "no memory for resources");
    } else {
      // Only here does the main dialog stay open and need closing; the fatal message ends the
      // program without a further step.
      desktop::add_step(press_close());
    }
    EXPECT_EQ(run_program(), c.exit_code) << c.name;
    // Both failures come before the dialog is made, so it must not appear even for a moment.
    EXPECT_EQ(password_dialogs(), 0u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out())) << c.name;
    if (c.exit_code == EXIT_FATAL) {
      // Only the fatal case puts up a box, so only there is a first one to look at.
      EXPECT_EQ(desktop::boxes().at(0).type, static_cast<UINT>(MB_ICONERROR));
    }
  }
}

// Unlike a failed template block, which counts as Cancel, a failed dialog lets the run go on. It
// then stops at the encrypted entry with a message of its own.
TEST_F(PasswordDialog, ADialogThatCannotBeMadeLeavesTheRunWithoutAPassword) {
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  desktop::add_step(desktop::act("Unzip", [](HWND dialog) {
    // Armed at the click, when the main dialog already exists, so the first dialog to fail is the
    // password dialog.
    desktop::fail_call(desktop::Call::dialog, 1);
    desktop::click(GetDlgItem(dialog, ID_UNZIP));
  }));
  desktop::expect_box(IDOK, "No password specified");
  EXPECT_EQ(run_program(), EXIT_FATAL);
  EXPECT_EQ(password_dialogs(), 0u);
  EXPECT_EQ(control_text(ID_STATUS), "Unzip Aborted");
}

TEST_F(PasswordDialog, OnFarEastCodePagesOnlyTheFieldTakesTheSubstituteFont) {
  desktop::set_code_page(932);
  install_archive({secret_entry("a.txt", "hidden")}, OPT_ENCRYPTED);
  desktop::add_step(press_unzip());
  desktop::add_step(desktop::act("look at the fonts", [](HWND dialog) {
                      // Checked first, since with a null font the comparison below would also hold
                      // for a field that was never given one.
                      ASSERT_NE(substitute_font, nullptr);
                      EXPECT_EQ(desktop::window(GetDlgItem(dialog, ID_PASSWORD_FIELD)).font,
                                substitute_font);
                      EXPECT_NE(desktop::window(GetDlgItem(dialog, 401)).font, substitute_font);
                      EXPECT_NE(desktop::window(GetDlgItem(dialog, IDOK)).font, substitute_font);
                    }).for_dialog(password_title));
  desktop::add_step(press_in_password_dialog(IDCANCEL));
  desktop::add_step(press_close());
  run_program();
}

}  // namespace
