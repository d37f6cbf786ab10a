// UI tests: the whole program, from program_main on, run on an archive of the test's making on
// drive C:, its dialogs driven by the desktop's script.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"
#include "tests/support/zip_writer.h"

class UiTest : public ProgramTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program file C:\SETUP.EXE around these entries, with the header's folder (C:\out unless
  // given), the configuration's options, and the total of the entries' sizes recorded as the
  // builder records it. `stub_size` moves the archive, and with it the end record, in the file.
  void install_archive(const std::vector<ZipEntry>& entries, uint32_t options = 0,
                       const std::string& header_folder = "C:\\out", size_t stub_size = 2048);
  // The same program under another file name in C:\.
  void rename_program(const std::string& name);

  // Runs program_main with this command-line tail; its result is the exit code.
  int run_program(const std::string& tail = "");

  // The main dialog of the last run, and its controls; their records outlive the dialog.
  HWND main_window() const;
  const desktop::Window& control(int id) const;
  std::string control_text(int id) const;
  // Whether the control was shown at any time (a WM_SHOWWINDOW with TRUE reached it).
  bool was_shown(int id) const;

  std::vector<std::string> box_texts() const;
  std::filesystem::path out() const { return folder / "out"; }
  std::string read_file(const std::filesystem::path& path) const;

  std::string command_tail;
};

// Steps of the script that recur.
desktop::Step press_unzip();
desktop::Step press_close();
// Clicks the control of the main dialog while a run pumps messages.
desktop::Step click_during_run(int id);

// Catalog message n as written, whether or not a program run holds the catalog right now.
std::string message(int n);
// Message n with its one %s or %d filled in.
std::string message_with(int n, const std::string& value);

ZipEntry text_entry(const std::string& name, const std::string& text);
// Random bytes, stored: every 2048 of them are one block written.
