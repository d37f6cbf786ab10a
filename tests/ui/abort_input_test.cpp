// Input during a run: which clicks and keys on the dialog ask "Abort unzip operation?", and that
// the keys reach the question however the run was started.
#include <string>

#include "platform/host/desktop.h"
#include "startup/program_state.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"

namespace {

const int ID_CLOSE = 2;

class AbortInput : public UiTest {
 protected:
  // A run long enough to pump between its blocks; the answer No lets it go on to the end.
  void install_long_run() {
    restart_desktop();
    install_archive({stored_random_entry("big.bin", 20000), text_entry("z.txt", "last")});
  }
};

// Started with a click or with Enter, the run disables Unzip, which had the focus; Escape,
// Enter and Space must still reach the question, not go to the dialog as system keys.
TEST_F(AbortInput, KeysAskToAbortHoweverTheRunBegan) {
  const struct {
    const char* start;
    UINT key;
  } cases[] = {
      {"click", VK_ESCAPE}, {"click", VK_RETURN}, {"click", VK_SPACE},
      {"enter", VK_ESCAPE}, {"enter", VK_SPACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " then key " + std::to_string(c.key));
    install_long_run();
    desktop::add_step(std::string(c.start) == "click" ? press_unzip() : desktop::key(VK_RETURN));
    desktop::add_step(desktop::key(c.key).in_pump());
    desktop::expect_box(IDNO, "Abort unzip operation?");
    desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
    desktop::add_step(press_close());
    EXPECT_EQ(run_program(), EXIT_DONE);
  }
}

// Each message posted to the dialog or a control while the run pumps: the mouse's presses and
// keys that go down ask; releases, the right button, moves and system keys do not.
TEST_F(AbortInput, WhichInputAsksTheQuestion) {
  const struct {
    const char* name;
    UINT message;
    int control;  // 0: the dialog itself
    WPARAM wparam;
    LPARAM lparam;
    bool asks;
  } cases[] = {
      {"WM_LBUTTONDOWN", WM_LBUTTONDOWN, ID_CLOSE, MK_LBUTTON, 0, true},
      {"WM_LBUTTONDBLCLK", WM_LBUTTONDBLCLK, ID_CLOSE, MK_LBUTTON, 0, true},
      {"WM_NCLBUTTONDOWN", WM_NCLBUTTONDOWN, 0, HTCAPTION, 0, true},
      {"WM_NCLBUTTONDBLCLK", WM_NCLBUTTONDBLCLK, 0, HTCAPTION, 0, true},
      {"WM_KEYDOWN", WM_KEYDOWN, ID_CLOSE, VK_ESCAPE, 1, true},
      {"WM_VKEYTOITEM", WM_VKEYTOITEM, 0, VK_DOWN, 0, true},
      {"WM_CHAR released", WM_CHAR, ID_CLOSE, 'x', static_cast<LPARAM>(0xC0000001u), true},
      {"WM_CHAR pressed", WM_CHAR, ID_CLOSE, 'x', 1, false},
      {"WM_KEYUP", WM_KEYUP, ID_CLOSE, VK_ESCAPE, static_cast<LPARAM>(0xC0000001u), false},
      {"WM_LBUTTONUP", WM_LBUTTONUP, ID_CLOSE, 0, 0, false},
      {"WM_RBUTTONDOWN", WM_RBUTTONDOWN, ID_CLOSE, 0, 0, false},
      {"WM_MOUSEMOVE", WM_MOUSEMOVE, ID_CLOSE, 0, 0, false},
      {"WM_SYSKEYDOWN", WM_SYSKEYDOWN, 0, VK_ESCAPE, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_long_run();
    desktop::add_step(press_unzip());
    desktop::add_step(desktop::act(std::string("post ") + c.name, [c](HWND) {
                        HWND to = c.control ? GetDlgItem(main_dialog, c.control) : main_dialog;
                        PostMessageA(to, c.message, c.wparam, c.lparam);
                      }).in_pump());
    if (c.asks) desktop::expect_box(IDNO, "Abort unzip operation?");
    desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
    desktop::add_step(press_close());
    EXPECT_EQ(run_program(), EXIT_DONE);
  }
}

}  // namespace
