// The queue as a program's own message pump sees it: posted input with its windows, the filters
// of PeekMessageA, timers on the virtual clock, steps taken in the pump and message boxes in front.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

// Drives the simulated desktop's message queue from both ends: tests put in clicks, keys, posted
// messages, timers and scripted steps, then take messages out through PeekMessageA or
// take_queued_messages and check window, number and order. SetUp opens a dialog with an edit field
// (106) and two buttons (1 and 2) and drains what opening it queued, so that the exact counts
// below start from an empty queue. Queue, timers and virtual clock belong to the desktop, so steps
// within a test build on one another. The dialog procedure notes a timer's id only when its
// message is dispatched, not when it is merely taken.
class MessageQueueTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    DialogLayout layout;
    layout.title = "Pump";
    layout.controls = {
        {106, ATOM_EDIT, "", kChild | WS_BORDER | WS_TABSTOP, 6, 20, 100, 12, ""},
        {1, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 140, 6, 50, 14, "Go"},
        {2, ATOM_BUTTON, "", kChild | WS_TABSTOP, 140, 24, 50, 14, "Close"},
    };
    // Kept in a member because the message box test opens a second dialog from the same template
    // after SetUp has returned.
    bytes_ = build_template(layout);
    dialog_ = desktop::open_dialog(bytes_.data(),
                                   dialog_procedure<0>([this](HWND, UINT m, WPARAM w, LPARAM) {
                                     if (m == WM_TIMER) ticks_.push_back(w);
                                     // True for WM_INITDIALOG alone, so ticks and everything else
                                     // still count as not handled by the procedure.
                                     return m == WM_INITDIALOG;
                                   }));
    ASSERT_NE(dialog_, nullptr);
    take_queued_messages();  // the paints of a new dialog
  }

  HWND item(int id) const { return GetDlgItem(dialog_, id); }

  std::vector<BYTE> bytes_;
  HWND dialog_ = nullptr;
  std::vector<WPARAM> ticks_;
};

// Drops the parameters so that order and target can be compared in one expectation; tests check
// wParam and lParam separately.
std::vector<std::pair<HWND, UINT>> windows_and_numbers(const std::vector<MSG>& messages) {
  std::vector<std::pair<HWND, UINT>> seen;
  for (const MSG& m : messages) seen.emplace_back(m.hwnd, m.message);
  return seen;
}

TEST_F(MessageQueueTest, PostedInputComesOutForTheWindowItWasMeantFor) {
  HWND close = item(2), edit = item(106);
  HWND elsewhere = desktop::open_window("Static", "elsewhere", WS_POPUP | WS_VISIBLE, nullptr, 0,
                                        RECT{600, 400, 700, 450});
  desktop::click(close);
  desktop::press_key(edit, 'A', 'a');
  desktop::click(elsewhere);
  desktop::move_mouse(edit);
  desktop::click_close_box(dialog_);

  // This removes the messages without dispatching them, which is why the windows below have
  // received nothing and no WM_COMMAND follows the click.
  std::vector<MSG> taken = take_queued_messages();

  using Seen = std::vector<std::pair<HWND, UINT>>;
  EXPECT_EQ(windows_and_numbers(taken), (Seen{{close, WM_LBUTTONDOWN},
                                              {close, WM_LBUTTONUP},
                                              {edit, WM_KEYDOWN},
                                              {edit, WM_CHAR},
                                              {edit, WM_KEYUP},
                                              {elsewhere, WM_LBUTTONDOWN},
                                              {elsewhere, WM_LBUTTONUP},
                                              {edit, WM_MOUSEMOVE},
                                              {dialog_, WM_NCLBUTTONDOWN}}));
  ASSERT_EQ(taken.size(), 9u);
  EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  // The middle of the 88 x 23 button, in its own client coordinates.
  EXPECT_EQ(LOWORD(taken[0].lParam), 44);
  // Half of 23 in whole numbers is 11.
  EXPECT_EQ(HIWORD(taken[0].lParam), 11);
  EXPECT_EQ(taken[3].wParam, static_cast<WPARAM>('a'));
  // Bit 31 of lParam is clear while a key goes down and set when it is released.
  EXPECT_EQ(taken[3].lParam & 0x80000000, 0) << "a character of a key going down";
  EXPECT_NE(taken[4].lParam & 0x80000000, 0) << "the key's release";
  // A non-client mouse message carries the hit-test code in wParam, where the client ones carry
  // the button flags.
  EXPECT_EQ(taken[8].wParam, static_cast<WPARAM>(HTCLOSE));
  EXPECT_EQ(GetParent(close), dialog_);
  EXPECT_EQ(GetParent(edit), dialog_);
  EXPECT_EQ(GetParent(elsewhere), nullptr);
  EXPECT_TRUE(desktop::window(close).received(WM_LBUTTONDOWN).empty()) << "taken, not dispatched";
  EXPECT_TRUE(desktop::window(dialog_).received(WM_COMMAND).empty());
}

TEST_F(MessageQueueTest, InputForHiddenOrDisabledWindowsLandsElsewhereOrNowhere) {
  struct Case {
    const char* name;
    void (*arrange)(HWND dialog);
    bool lands_on_dialog;  // else nowhere
  };
  const Case cases[] = {
      {"a disabled button passes the click to its dialog",
       [](HWND d) { EnableWindow(GetDlgItem(d, 1), FALSE); }, true},
      {"a hidden button passes it to its dialog",
       [](HWND d) { ShowWindow(GetDlgItem(d, 1), SW_HIDE); }, true},
      {"a disabled dialog takes no input at all", [](HWND d) { EnableWindow(d, FALSE); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one dialog, so whatever the previous one disabled or hid is undone before
    // the next is arranged.
    EnableWindow(dialog_, TRUE);
    EnableWindow(item(1), TRUE);
    ShowWindow(item(1), SW_SHOW);
    c.arrange(dialog_);
    desktop::click(item(1));
    std::vector<MSG> taken = take_queued_messages();
    if (!c.lands_on_dialog) {
      EXPECT_TRUE(taken.empty());
      continue;
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].hwnd, dialog_);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    // The button's middle in the dialog's client area: it lies at (245, 10), 88 x 23.
    EXPECT_EQ(LOWORD(taken[0].lParam), 245 + 44);
    // The whole point is (289, 21). The button's 140 layout units across became 245 pixels, a
    // factor of 7/4, and its width of 50 became 87.5, taken as 88.
    EXPECT_EQ(HIWORD(taken[0].lParam), 10 + 11);
  }
}

TEST_F(MessageQueueTest, PeekMessageTakesWhatItsFiltersAllowInQueueOrder) {
  HWND button = item(1);
  PostMessageA(button, WM_USER + 1, 1, 0);
  PostMessageA(nullptr, WM_USER + 2, 2, 0);  // a message for the thread itself
  desktop::press_key(dialog_, VK_SPACE, ' ');
  MSG m;

  // PM_NOREMOVE leaves the button's message in place, so it is still among the three counted
  // below.
  ASSERT_TRUE(PeekMessageA(&m, dialog_, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.hwnd, button) << "a window's filter takes its children's messages too";
  // Two posted messages stand ahead of the key; the range skips them and leaves them queued.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN)) << "taken out of turn by its range";
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2)) << "-1 takes the thread's own";
  // Five messages went in: two posted and three from the key. The two PM_REMOVE calls took one
  // each.
  EXPECT_EQ(desktop::queue().size(), 3u) << "the button's, the character and the release";

  DestroyWindow(dialog_);
  EXPECT_TRUE(desktop::queue().empty()) << "a destroyed window's messages go with it";
  // The button was destroyed along with its parent, so its handle no longer names a window to post
  // to.
  EXPECT_FALSE(PostMessageA(button, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, ATimerTicksOnlyOnceItIsDueAndOnlyWhileItExists) {
  // The range holds WM_TIMER alone, so no other message can pass for a tick. Dispatching it is
  // what lets the dialog procedure add the id to ticks_.
  auto tick_comes = [] {
    MSG m;
    bool ticked = PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
    if (ticked) DispatchMessageA(&m);
    return ticked;
  };
  ASSERT_EQ(SetTimer(dialog_, 69, 500, nullptr), 69u);

  // One millisecond short of the 500 asked for; the next advance reaches the due time exactly.
  desktop::advance_clock(499);
  EXPECT_FALSE(tick_comes());
  desktop::advance_clock(1);
  EXPECT_TRUE(tick_comes());
  EXPECT_FALSE(tick_comes()) << "one tick for one due time";
  // 1600 ms spans three whole periods of 500, yet just one tick may come out.
  desktop::advance_clock(1600);
  EXPECT_TRUE(tick_comes());
  EXPECT_FALSE(tick_comes()) << "ticks that came due while nobody looked are one";
  EXPECT_EQ(ticks_, (std::vector<WPARAM>{69, 69}));

  desktop::advance_clock(500);
  // Shows that a tick is already pending before the timer is killed; otherwise finding none
  // afterwards would prove nothing.
  ASSERT_TRUE(desktop::timers().at(0).ticking);
  EXPECT_TRUE(KillTimer(dialog_, 69));
  EXPECT_FALSE(tick_comes()) << "killing a timer takes its pending tick";
  desktop::advance_clock(5000);
  EXPECT_FALSE(tick_comes());
  EXPECT_FALSE(KillTimer(dialog_, 69));

  // The first SetTimer after this fails with 0 and the second succeeds, leaving a live timer for
  // DestroyWindow to end.
  desktop::fail_call(desktop::Call::timer, 1);
  EXPECT_EQ(SetTimer(dialog_, 70, 100, nullptr), 0u);
  EXPECT_EQ(SetTimer(dialog_, 70, 100, nullptr), 70u);
  DestroyWindow(dialog_);
  EXPECT_TRUE(desktop::timers().empty()) << "a window's timers end with it";
}

TEST_F(MessageQueueTest, PumpStepsRunWhenTheProgramFindsItsQueueEmpty) {
  SetTimer(dialog_, 69, 500, nullptr);
  // The first peek finds the queue empty and runs this press, which queues two messages. Once both
  // are taken, the third peek runs the wait, and the 500 ms make the timer due. The fourth finds
  // no pump step left and returns false.
  desktop::add_step(desktop::press(2).in_pump());
  desktop::add_step(desktop::wait(500).in_pump());
  desktop::add_step(desktop::press(1));  // for a modal loop, which the pump must leave alone
  MSG m;

  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, item(2));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONUP));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER)) << "the clock moved inside the call";
  EXPECT_EQ(m.wParam, 69u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(desktop::steps_pending(), 1u);
  complaints_during([] { desktop::reset(); });
}

TEST_F(MessageQueueTest, AMessageBoxIsInFrontOfItsOwnerWhileItIsUp) {
  HWND seen_by_tick = nullptr;
  // Number 0 already serves the fixture's dialog, which is still open, so this procedure takes
  // number 1.
  DLGPROC procedure = dialog_procedure<1>([&](HWND d, UINT m, WPARAM, LPARAM) {
    if (m == WM_TIMER) seen_by_tick = GetLastActivePopup(d);
    return m == WM_INITDIALOG;
  });
  HWND owner = desktop::open_dialog(bytes_.data(), procedure);
  SetTimer(owner, 69, 500, nullptr);
  // Queued before the box opens, so the box's own loop has the chance to take it and must not.
  desktop::click(GetDlgItem(owner, 2));
  // These steps run inside the MessageBoxA call below: the wait makes the owner's timer due, then
  // the next step inspects the box while it is still up.
  desktop::add_step(desktop::wait(500).in_box());
  desktop::add_step(desktop::act("look at the box", [owner](HWND) {
                      HWND box = GetLastActivePopup(owner);
                      EXPECT_NE(box, owner);
                      EXPECT_TRUE(desktop::window(box).message_box);
                      EXPECT_EQ(desktop::window(box).text, "Caption");
                      EXPECT_EQ(GetParent(box), owner);
                      EXPECT_FALSE(IsWindowEnabled(owner));
                    }).in_box());
  desktop::expect_box(IDNO, "Abort");

  EXPECT_EQ(MessageBoxA(owner, "Abort unzip operation?", "Caption", MB_YESNO), IDNO);

  EXPECT_NE(seen_by_tick, nullptr) << "the box's loop let the tick through";
  // GetLastActivePopup answers the owner itself when it has no popup, so a different handle means
  // the tick arrived while the box was up.
  EXPECT_NE(seen_by_tick, owner);
  EXPECT_EQ(GetLastActivePopup(owner), owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(desktop::boxes().at(0).owner, owner);
  EXPECT_EQ(desktop::queue().size(), 2u) << "the click waits for the program's own pump";
  EXPECT_EQ(desktop::timers().size(), 1u) << "a tick does not end a timer";
}

TEST_F(MessageQueueTest, ResetLeavesNothingBehind) {
  HWND old = item(1);
  SetTimer(dialog_, 69, 500, nullptr);
  // Past the 500 ms due time, so the reset meets a pending tick as well as a timer, a moved clock,
  // queued clicks and a changed cursor.
  desktop::advance_clock(600);
  desktop::click(old);
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));

  desktop::reset();

  EXPECT_FALSE(IsWindow(old));
  EXPECT_TRUE(desktop::dialogs().empty());
  EXPECT_TRUE(desktop::queue().empty());
  EXPECT_TRUE(desktop::timers().empty());
  EXPECT_EQ(desktop::clock(), 0u);
  EXPECT_EQ(desktop::current_cursor(), LoadCursorA(nullptr, IDC_ARROW));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  HWND fresh = desktop::open_window("Static", "", WS_POPUP);
  EXPECT_NE(fresh, old) << "handles are never used twice";
}

}  // namespace
