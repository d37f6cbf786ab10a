// The dialog manager as Wine runs it: which command Enter, Escape and the close box send, the
// default button and its style, where the focus starts, and the edit field's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

class DialogManagerTest : public DesktopTest {};

// The order counts: the field comes first, so it is the first tab stop, and button 1 is the only
// default push button. The cases rely on the ids 106, 102, 1 and 2.
DialogLayout main_like_dialog(bool with_cancel = true) {
  DialogLayout layout;
  layout.title = "Sample";
  layout.controls = {
      {106, ATOM_EDIT, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 40, 108, 12, ""},
      {102, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 56, 100, 10, "&Option"},
      {1, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 174, 6, 50, 14, "&Unzip"},
  };
  if (with_cancel) {
    // Appended last, so that it is controls[3] when present. The test with two default buttons
    // changes its style through that index.
    layout.controls.push_back({2, ATOM_BUTTON, "", kChild | WS_TABSTOP, 174, 42, 50, 14, "&Close"});
  }
  return layout;
}

// The mask drops window styles such as WS_TABSTOP and leaves the button type alone, so the result
// compares directly with one BS_ constant.
DWORD button_type(HWND dialog, int id) {
  return desktop::window(GetDlgItem(dialog, id)).style & BS_TYPEMASK;
}

// The procedure records the commands of buttons 1 and 2 but does not end the dialog on them. An
// input that sends nothing therefore shows as an empty list, and one that sends too much as extra
// entries.
TEST_F(DialogManagerTest, KeysAndTheCloseBoxSendTheCommandsWineSends) {
  struct Case {
    const char* name;
    std::function<void(HWND)> setup;
    std::vector<desktop::Step> input;
    std::vector<WPARAM> commands;  // WM_COMMAND for buttons 1 and 2, in order
    bool with_cancel = true;
  };
  // Returns a function that is run later, once there is a dialog to look the button up in.
  auto disable = [](int id) { return [id](HWND d) { EnableWindow(GetDlgItem(d, id), FALSE); }; };
  auto nothing = [](HWND) {};
  const Case cases[] = {
      {"Enter in the field presses the default button", nothing, {desktop::key(VK_RETURN)}, {1}},
      {"Enter does nothing while the default button is disabled",
       disable(1),
       {desktop::key(VK_RETURN)},
       {}},
      {"Enter follows DM_SETDEFID",
       [](HWND d) { SendMessageA(d, DM_SETDEFID, 2, 0); },
       {desktop::key(VK_RETURN)},
       {2}},
      {"Enter on a clicked check box presses the default button",
       nothing,
       {desktop::press(102), desktop::key(VK_RETURN)},
       {1}},
      {"without a default button Enter sends IDOK, even to a disabled button",
       [](HWND d) {
         // Id 0 leaves the dialog without a default button, so Enter falls back to IDOK, which is
         // 1. Button 1 is disabled as well, to show that the fallback does not look at that.
         SendMessageA(d, DM_SETDEFID, 0, 0);
         EnableWindow(GetDlgItem(d, 1), FALSE);
       },
       {desktop::key(VK_RETURN)},
       {1}},
      {"Escape sends IDCANCEL even while Cancel is disabled",
       disable(2),
       {desktop::key(VK_ESCAPE)},
       {2}},
      {"the close box sends IDCANCEL even while Cancel is disabled",
       disable(2),
       {desktop::close_box()},
       {2}},
      {"Escape sends IDCANCEL without a Cancel button",
       nothing,
       {desktop::key(VK_ESCAPE)},
       {2},
       false},
      {"the close box sends IDCANCEL without a Cancel button",
       nothing,
       {desktop::close_box()},
       {2},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    TemplateBlock block(build_template(main_like_dialog(c.with_cancel)));
    std::vector<WPARAM> commands;
    std::vector<LPARAM> sources;
    DLGPROC procedure = dialog_procedure<0>([&](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      // Only the id is compared here, but the whole wparam is kept. A click has notification code
      // 0, so it is recorded as plain 1 or 2, and any other notification from these buttons would
      // fail the comparison below.
      if (m == WM_COMMAND && (LOWORD(w) == 1 || LOWORD(w) == 2)) {
        commands.push_back(w);
        sources.push_back(l);
      }
      // 999 belongs to no control; it is the test's own signal to finish.
      if (m == WM_COMMAND && w == 999) EndDialog(d, 1);
      // TRUE for WM_INITDIALOG lets the dialog manager place the focus. Every other message gets 0
      // and so keeps its default handling.
      return m == WM_INITDIALOG;
    });
    // The setup is a step of the script too, ahead of the input, so it acts on the running dialog
    // after initialisation.
    desktop::add_step(desktop::act("set up", c.setup));
    for (const desktop::Step& step : c.input) desktop::add_step(step);
    // Posted, not sent, so that commands already in the queue reach the procedure before the
    // dialog ends.
    desktop::add_step(desktop::act("end", [](HWND d) { PostMessageA(d, WM_COMMAND, 999, 0); }));
    // The result 1 comes from the 999 branch alone, so it shows that the script ran to its end.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0), 1);
    EXPECT_EQ(commands, c.commands);
    // Each command names its button, or nothing when there is none.
    for (size_t i = 0; i < commands.size(); i++) {
      // Button 1 is in every layout, so its command must carry a window handle. For command 2
      // without a Cancel button, both sides are false: the source is 0.
      EXPECT_EQ(sources[i] != 0, commands[i] == 1 || c.with_cancel) << commands[i];
    }
  }
}

// Works on an open dialog without a script: each message is sent directly and its effect on the
// default id and on the button styles is read back at once.
TEST_F(DialogManagerTest, TheDefaultButtonIsTheDialogsOwnAndDmSetdefidMovesItsStyle) {
  DialogLayout layout = main_like_dialog();
  // Two default push buttons in the template: the last one is the default, the first loses it.
  layout.controls[3].style |= BS_DEFPUSHBUTTON;
  std::vector<BYTE> bytes = build_template(layout);
  HWND d = desktop::open_dialog(bytes.data(), dialog_procedure<0>([](HWND, UINT m, WPARAM, LPARAM) {
                                  return static_cast<LRESULT>(m == WM_INITDIALOG);
                                }));
  ASSERT_NE(d, nullptr);
  // The answer holds the id in the low word and DC_HASDEFID in the high word, so a bare 2 would
  // not pass.
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(2, DC_HASDEFID));
  EXPECT_EQ(button_type(d, 1), static_cast<DWORD>(BS_PUSHBUTTON));

  // Moving the default changes two buttons: 1 gains the default style and 2 must lose it.
  EXPECT_TRUE(SendMessageA(d, DM_SETDEFID, 1, 0));
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(1, DC_HASDEFID));
  EXPECT_EQ(button_type(d, 1), static_cast<DWORD>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(button_type(d, 2), static_cast<DWORD>(BS_PUSHBUTTON));

  // A style alone does not move the default.
  SendDlgItemMessageA(d, 2, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // Button 2 now looks like a default button, yet Enter would still go to 1, because the id is
  // kept apart from the styles.
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(1, DC_HASDEFID));

  // Only push buttons take the default style.
  SendMessageA(d, DM_SETDEFID, 102, 0);
  // The check box keeps its own type, while button 1 still loses the default style. The id moves
  // to 102 all the same, as the last of these three checks shows.
  EXPECT_EQ(button_type(d, 102), static_cast<DWORD>(BS_AUTOCHECKBOX));
  EXPECT_EQ(button_type(d, 1), static_cast<DWORD>(BS_PUSHBUTTON));
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(102, DC_HASDEFID));

  SendMessageA(d, DM_SETDEFID, 0, 0);
  // With no default the whole answer is 0, without the DC_HASDEFID flag.
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), 0);
  // Gives the dialog a default again; otherwise the 0 expected after EndDialog would prove
  // nothing.
  SendMessageA(d, DM_SETDEFID, 1, 0);
  EndDialog(d, 1);
  EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), 0) << "an ended dialog has none";
}

TEST_F(DialogManagerTest, TheFocusStartsOnTheFirstTabStopLeftAfterInitialisation) {
  struct Case {
    const char* name;
    std::function<void(HWND)> during_init;
    bool init_result;
    int focus;  // -1: the dialog itself, 0: nobody
  };
  // Destroys each of the four tab stops except the one to keep. No control has id 0, so all_but(0)
  // destroys them all.
  auto all_but = [](int keep) {
    return [keep](HWND d) {
      for (int id : {106, 102, 1, 2}) {
        if (id != keep) DestroyWindow(GetDlgItem(d, id));
      }
    };
  };
  const Case cases[] = {
      {"the field", [](HWND) {}, true, 106},
      {"the field destroyed", [](HWND d) { DestroyWindow(GetDlgItem(d, 106)); }, true, 102},
      {"the field hidden", [](HWND d) { ShowWindow(GetDlgItem(d, 106), SW_HIDE); }, true, 102},
      {"the field disabled", [](HWND d) { EnableWindow(GetDlgItem(d, 106), FALSE); }, true, 102},
      {"initialisation keeps the focus to itself", [](HWND) {}, false, 0},
      {"no tab stop left", all_but(0), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    std::vector<BYTE> bytes = build_template(main_like_dialog());
    HWND d = desktop::open_dialog(
        bytes.data(), dialog_procedure<0>([&](HWND d, UINT m, WPARAM, LPARAM) -> LRESULT {
          if (m != WM_INITDIALOG) return FALSE;
          // Runs inside WM_INITDIALOG, before the focus is placed, so the choice must take account
          // of what was destroyed, hidden or disabled here.
          c.during_init(d);
          // FALSE tells the dialog manager to leave the focus alone, hence the case that expects
          // no window to have it.
          return c.init_result;
        }));
    ASSERT_NE(d, nullptr);
    HWND expected = c.focus == -1 ? d : c.focus == 0 ? nullptr : GetDlgItem(d, c.focus);
    EXPECT_EQ(desktop::focus(), expected);
  }
}

TEST_F(DialogManagerTest, TheFieldThatTakesTheFocusHasItsTextSelected) {
  std::vector<BYTE> bytes = build_template(main_like_dialog());
  HWND d = desktop::open_dialog(bytes.data(),
                                dialog_procedure<0>([](HWND d, UINT m, WPARAM, LPARAM) -> LRESULT {
                                  // The text is set during initialisation, so it is already there
                                  // when the field gets the focus and is selected.
                                  if (m == WM_INITDIALOG) SetDlgItemTextA(d, 106, "C:\\Temp");
                                  return m == WM_INITDIALOG;
                                }));
  HWND field = GetDlgItem(d, 106);
  // Neither value is a possible answer for a text of seven characters, so a message that fails to
  // fill them in is noticed.
  DWORD from = 9, to = 9;
  SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 7u);
  // The same range comes back packed in the result, start in the low word and end in the high
  // word, when no pointers are given.
  EXPECT_EQ(SendMessageA(field, EM_GETSEL, 0, 0), MAKELONG(0, 7));
  desktop::type_text(field, "D:\\Out");
  dispatch_queued_messages();
  EXPECT_EQ(desktop::window(field).text, "D:\\Out") << "typed over the selection";
}

TEST_F(DialogManagerTest, TheEditFieldTypesAtItsCaretAndOverItsSelection) {
  struct Case {
    const char* name;
    const char* text;            // set by the program, which puts the caret in front
    // -2 serves as the mark for no selection because -1 already has a meaning for EM_SETSEL, in
    // either position.
    int select_from, select_to;  // EM_SETSEL before typing; from -2: none
    bool click_first;            // the user clicks into the field: the caret goes after the text
    const char* typed;
    const char* result;
  };
  const Case cases[] = {
      {"after the program's text, at the front", "abc", -2, 0, false, "x", "xabc"},
      {"a click puts the caret at the end", "abc", -2, 0, true, "x", "abcx"},
      {"over a selection", "abcdef", 1, 3, false, "X", "aXdef"},
      {"a selection to -1 runs to the end", "abcdef", 2, -1, false, "X", "abX"},
      {"a selection beyond the end stops there", "abc", 1, 99, false, "X", "aX"},
      {"-1 only takes the selection away", "abcdef", 0, -1, false, "", "abcdef"},
      {"a backspace removes the selection", "abcdef", 1, 3, false, "\b", "adef"},
      {"a backspace after a click", "abc", -2, 0, true, "\b\b", "a"},
      {"a backspace at the front does nothing", "abc", -2, 0, false, "\b", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    HWND parent = desktop::open_window("#32770", "Owner", kDialogStyle);
    HWND field = desktop::open_window("Edit", "", kChild | WS_BORDER, parent, 106);
    desktop::click(field);  // the field has the focus: typing goes where its caret is
    // Must run before the text is set. A click handled later would put the caret behind the new
    // text, and the first case would give "abcx" instead of "xabc".
    dispatch_queued_messages();
    SetWindowTextA(field, c.text);
    // The range excludes its end: 1 to 3 in "abcdef" covers "bc", so typing X gives "aXdef".
    if (c.select_from > -2) SendMessageA(field, EM_SETSEL, c.select_from, c.select_to);
    if (c.click_first) desktop::click(field);
    dispatch_queued_messages();
    // An empty string types nothing, which leaves the case with start -1 to check that the text is
    // untouched.
    desktop::type_text(field, c.typed);
    dispatch_queued_messages();
    EXPECT_EQ(desktop::window(field).text, c.result);
  }
}

TEST_F(DialogManagerTest, TheLimitOnTypingStartsAt30000AndBindsAReplacementToo) {
  HWND parent = desktop::open_window("#32770", "Owner", kDialogStyle);
  HWND field = desktop::open_window("Edit", "", kChild | WS_BORDER, parent, 106);
  EXPECT_EQ(SendMessageA(field, EM_GETLIMITTEXT, 0, 0), 30000);
  SendMessageA(field, EM_LIMITTEXT, 0, 0);
  // A limit of 0 does not forbid typing; it asks for the largest limit.
  EXPECT_EQ(SendMessageA(field, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
  SendMessageA(field, EM_LIMITTEXT, 3, 0);
  desktop::click(field);
  dispatch_queued_messages();
  SetWindowTextA(field, "abc");
  SendMessageA(field, EM_SETSEL, 1, 2);
  // The field is full at three characters, but X replaces the selected "b" and the length stays 3.
  // Y has no selection left to replace and is refused.
  desktop::type_text(field, "XY");
  dispatch_queued_messages();
  EXPECT_EQ(desktop::window(field).text, "aXc") << "the selection made room for one";
}

TEST_F(DialogManagerTest, ACheckStateIsCutToWhatTheButtonsStyleCanShow) {
  struct Case {
    DWORD style;
    WPARAM set;
    LRESULT kept;
  };
  // Two-state buttons cut any nonzero value to 1, three-state ones cut 7 to 2, and push buttons
  // keep 0 whatever is set.
  const Case cases[] = {
      {BS_AUTOCHECKBOX, BST_CHECKED, BST_CHECKED},
      {BS_AUTOCHECKBOX, BST_INDETERMINATE, BST_CHECKED},
      {BS_AUTOCHECKBOX, 7, BST_CHECKED},
      {BS_CHECKBOX, BST_UNCHECKED, BST_UNCHECKED},
      {BS_AUTO3STATE, BST_INDETERMINATE, BST_INDETERMINATE},
      {BS_3STATE, 7, BST_INDETERMINATE},
      {BS_AUTORADIOBUTTON, 2, BST_CHECKED},
      {BS_PUSHBUTTON, BST_CHECKED, BST_UNCHECKED},
      {BS_DEFPUSHBUTTON, BST_CHECKED, BST_UNCHECKED},
  };
  HWND parent = desktop::open_window("#32770", "Owner", kDialogStyle);
  for (const Case& c : cases) {
    HWND button = desktop::open_window("Button", "", kChild | c.style, parent, 102);
    SendMessageA(button, BM_SETCHECK, c.set, 0);
    EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), c.kept) << c.style << " " << c.set;
    EXPECT_EQ(IsDlgButtonChecked(parent, 102), static_cast<UINT>(c.kept));
    // Each button of the table uses id 102 under the same parent, so the old one has to go before
    // the next lookup by that id.
    DestroyWindow(button);
  }
  HWND box = desktop::open_window("Button", "", kChild | BS_AUTOCHECKBOX, parent, 102);
  EXPECT_TRUE(CheckDlgButton(parent, 102, BST_CHECKED));
  EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(CheckDlgButton(parent, 999, BST_CHECKED)) << "as under Wine, for no button too";
  // The successful return above does not mean that a state was stored: an id without a button
  // reads as unchecked.
  EXPECT_EQ(IsDlgButtonChecked(parent, 999), 0u);
}

}  // namespace
