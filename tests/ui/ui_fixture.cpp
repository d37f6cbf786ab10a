// The UI fixture.
#include "tests/ui/ui_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "extract/extraction_state.h"
#include "resources/catalog_texts.h"
#include "startup/program_rerun.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "ui/main_dialog.h"

namespace {

// The password lives until the process ends, which a test's process does not do in between.
void forget_password() {
  free_fixed_block(extraction.password);
  // Cleared because both run_program and TearDown come through here; a pointer left behind would
  // be freed twice.
  extraction.password = nullptr;
}

}  // namespace

void UiTest::SetUp() {
  ProgramTest::SetUp();
  // File times come out in the zone the program runs in; a fixed one keeps them comparable.
  setenv("TZ", "UTC", 1);
  // The C library only takes up the changed variable for local times after this call.
  tzset();
  // program_main makes these itself.
  release_text_blocks();
}

void UiTest::TearDown() {
  forget_password();
  ProgramTest::TearDown();
}

void UiTest::install_archive(const std::vector<ZipEntry>& entries, uint32_t options,
                             const std::string& header_folder, size_t stub_size) {
  // A test may install several archives in turn, and files left by an earlier case would bring up
  // overwrite questions or hide a missing file.
  std::filesystem::remove_all(out());
  ImageRecipe recipe;
  recipe.header_strings = {header_folder, "", "", "", ""};
  recipe.archive = make_zip(entries).bytes;
  recipe.options = options;
  recipe.stub_size = stub_size;
  install(make_program_image(recipe));
  uint32_t total = 0;
  for (const ZipEntry& e : entries) total += static_cast<uint32_t>(e.data.size());
  const_cast<StubConfig&>(stub_config).total_uncompressed = total;
}

void UiTest::rename_program(const std::string& name) {
  // The archive must be installed first, or there is no file to rename. File and module path
  // change together, because the program finds its archive through its own path.
  std::filesystem::rename(program_file(), folder / name);
  desktop::set_module_path("C:\\" + name);
}

int UiTest::run_program(const std::string& tail) {
  // What a fresh process starts with.
  forget_password();
  reset_program_state();
  main_dialog = nullptr;
  meter_timer = 0;
  new_shell = FALSE;
  shell_library = nullptr;
  shell_entry_points = ShellEntryPoints{};
  substitute_font = nullptr;
  // program_main takes a writable string, so it gets a copy that the fixture owns and that lasts
  // for the whole run.
  command_tail = tail;
  return program_main(reinterpret_cast<HINSTANCE>(0x400000), nullptr, command_tail.data(), 0);
}

HWND UiTest::main_window() const {
  std::vector<HWND> all = desktop::dialogs();
  // The main dialog is the first one made in a run, and any password dialog comes after it.
  return all.empty() ? nullptr : all.front();
}

const desktop::Window& UiTest::control(int id) const {
  return desktop::window(desktop::control(main_window(), id));
}

std::string UiTest::control_text(int id) const {
  return control(id).text;
}

bool UiTest::was_shown(int id) const {
  for (const desktop::Message& m : control(id).received(WM_SHOWWINDOW)) {
    if (m.wparam) return true;
  }
  return false;
}

std::vector<std::string> UiTest::box_texts() const {
  std::vector<std::string> texts;
  for (const desktop::Box& box : desktop::boxes()) texts.push_back(box.text);
  return texts;
}

std::string UiTest::read_file(const std::filesystem::path& path) const {
  // Binary mode keeps line ends as they were written. A file that cannot be opened reads as empty,
  // so a test that cares must check that it exists.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

desktop::Step press_unzip() {
  return desktop::press(ID_UNZIP);
}

desktop::Step press_close() {
  return desktop::press(ID_CLOSE);
}

desktop::Step click_during_run(int id) {
  return desktop::act("click " + std::to_string(id) + " during the run",
                      [id](HWND) { desktop::click(GetDlgItem(main_dialog, id)); })
      .in_pump();
}

std::string message(int n) {
  for (const CatalogText& entry : catalog_texts) {
    if (entry.index == n) return entry.text;
  }
  ADD_FAILURE() << "no catalog message " << n;
  return "";
}

std::string message_with(int n, const std::string& value) {
  std::string text = message(n);
  size_t at = text.find('%');
  // Skips two characters, the percent sign and its letter: "%d file(s)" with "2" becomes "2
  // file(s)". Only the first placeholder is filled, and a text without one comes back as it is.
  return at == std::string::npos ? text : text.substr(0, at) + value + text.substr(at + 2);
}

ZipEntry text_entry(const std::string& name, const std::string& text) {
  ZipEntry e;
  e.name = name;
  e.data = text_bytes(text);
  return e;
}
