// Modal dialogs from in-memory templates: what initialisation sees, how the script's input ends
// a dialog, the controls' behaviour, and the templates that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

class DialogTest : public DesktopTest {};

// Five controls in creation order. The static text has no WS_TABSTOP, which makes the field 106
// the first tab stop. The title can be chosen so that a script step can name the dialog it is
// meant for.
DialogLayout sample_dialog(const std::string& title = "Sample") {
  DialogLayout layout;
  layout.title = title;
  layout.controls = {
      {101, ATOM_STATIC, "", kChild | SS_NOPREFIX, 6, 6, 100, 8, "Hello"},
      {106, ATOM_EDIT, "", kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 20, 100, 12, ""},
      {102, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 6, 36, 100, 10, "&Option"},
      {1, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 140, 6, 50, 14, "OK"},
      {2, ATOM_BUTTON, "", kChild | WS_TABSTOP, 140, 24, 50, 14, "Cancel"},
  };
  return layout;
}

// Ends the dialog with 100 + the button's id for buttons 1 and 2; every other message is left
// to the dialog manager.
LRESULT end_on_buttons(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  // The whole wparam is compared, so only a notification code of 0, a click, ends the dialog.
  // Enter, Escape and the close box end it through the same two ids.
  if (message == WM_COMMAND && (wparam == IDOK || wparam == IDCANCEL)) {
    EndDialog(dialog, 100 + static_cast<INT_PTR>(wparam));
    return TRUE;
  }
  // TRUE for WM_INITDIALOG accepts the default focus; 0 for the rest leaves them to the dialog
  // manager.
  return message == WM_INITDIALOG;
}

// Gives the position of the first such message, or the size of the list if there is none. In a
// "comes before" check a missing first message therefore fails, as its index cannot be smaller
// than another.
size_t index_of(const desktop::Window& w, UINT message) {
  for (size_t i = 0; i < w.messages.size(); i++) {
    if (w.messages[i].message == message) return i;
  }
  return w.messages.size();
}

TEST_F(DialogTest, InitialisationSeesTheControlsOfTheTemplate) {
  TemplateBlock block(build_template(sample_dialog()));
  // Starts as a value that is not null, so finding null afterwards proves that WM_SETFONT did
  // arrive and that the lookup found no control.
  HWND static_at_font_time = reinterpret_cast<HWND>(1);
  LPARAM parameter = 0;
  std::string static_text;
  HWND suggested_focus = nullptr;
  DLGPROC procedure = dialog_procedure<0>([&](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_SETFONT) static_at_font_time = GetDlgItem(d, 101);
    if (m == WM_INITDIALOG) {
      parameter = l;
      // For WM_INITDIALOG, wparam carries the control about to get the focus and lparam the
      // caller's last argument.
      suggested_focus = reinterpret_cast<HWND>(w);
      char text[16];
      GetDlgItemTextA(d, 101, text, sizeof text);
      static_text = text;
      // The new title is checked in the running dialog and later serves to find the dialog again
      // after it has ended.
      SetWindowTextA(d, "Sample - renamed");
      return TRUE;
    }
    return end_on_buttons(d, m, w, l);
  });
  // Script steps run once initialisation is over, so this one sees the final title, focus and
  // sizes.
  desktop::add_step(desktop::act("look at the running dialog", [&](HWND d) {
    char title[32];
    GetWindowTextA(d, title, sizeof title);
    EXPECT_STREQ(title, "Sample - renamed");
    EXPECT_TRUE(IsWindowVisible(d));
    HWND edit = GetDlgItem(d, 106);
    EXPECT_EQ(desktop::window(edit).class_name, "Edit");
    EXPECT_EQ(suggested_focus, edit) << "the first tab stop";
    EXPECT_EQ(desktop::focus(), edit) << "initialisation returned TRUE";
    // 8 points at 96 dots per inch: a 7 x 13 cell, as under Wine, so 4 and 8 dialog units are
    // 7 and 13 pixels.
    RECT client;
    GetClientRect(d, &client);
    // The template is 200 x 100 dialog units: 200 * 7 / 4 = 350 across, and 100 * 13 / 8 = 162.5
    // down, rounded to 163.
    EXPECT_EQ(client.right, 350);
    EXPECT_EQ(client.bottom, 163);
    RECT on_screen;
    GetWindowRect(GetDlgItem(d, 101), &on_screen);
    // The control sits at (6, 6) units: 6 * 7 / 4 = 10.5 rounds to 11 and 6 * 13 / 8 = 9.75 rounds
    // to 10. Its size of 100 x 8 units gives 175 x 13 pixels.
    EXPECT_EQ(on_screen.left, 18 + 11);  // the dialog's client area starts at (18, 16)
    EXPECT_EQ(on_screen.top, 16 + 10);
    EXPECT_EQ(on_screen.right - on_screen.left, 175);
    EXPECT_EQ(on_screen.bottom - on_screen.top, 13);
    EXPECT_NE(desktop::window(d).font, nullptr);
    // The controls share the dialog's font handle rather than having one each.
    EXPECT_EQ(desktop::window(GetDlgItem(d, 101)).font, desktop::window(d).font);
  }));
  desktop::add_step(desktop::press(IDCANCEL));

  // 102 is 100 plus IDCANCEL, as end_on_buttons computes it.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0x5EED), 102);

  EXPECT_EQ(parameter, 0x5EED);
  EXPECT_EQ(static_text, "Hello");
  EXPECT_EQ(static_at_font_time, nullptr) << "WM_SETFONT comes before the controls exist";
  HWND d = desktop::dialog("renamed");
  const desktop::Window& dialog = desktop::window(d);
  // The desktop keeps the record of a destroyed window, with its messages and text, so they can
  // still be examined here.
  EXPECT_TRUE(dialog.destroyed);
  EXPECT_LT(index_of(dialog, WM_SETFONT), index_of(dialog, WM_INITDIALOG));
  EXPECT_EQ(desktop::window(desktop::control(d, 101)).text, "Hello") << "readable afterwards";
}

// Each way of ending the dialog is told apart by its result: 101 for OK and 102 for Cancel. The
// procedure knows nothing of keys or the close box, so those must reach it as commands.
TEST_F(DialogTest, ScriptedInputEndsTheDialogWithEndDialogsResult) {
  struct Case {
    const char* name;
    std::vector<desktop::Step> steps;
    INT_PTR result;
  };
  const Case cases[] = {
      {"click OK", {desktop::press(IDOK)}, 101},
      {"click Cancel", {desktop::press(IDCANCEL)}, 102},
      {"Enter in the edit field presses the default button", {desktop::key(VK_RETURN)}, 101},
      {"Escape stands for Cancel", {desktop::key(VK_ESCAPE)}, 102},
      {"the close box stands for Cancel", {desktop::close_box()}, 102},
      {"DM_SETDEFID moves Enter to another button",
       {desktop::act("make Cancel the default",
                     [](HWND d) { SendMessageA(d, DM_SETDEFID, IDCANCEL, 0); }),
        desktop::key(VK_RETURN)},
       102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    TemplateBlock block(build_template(sample_dialog()));
    for (const desktop::Step& step : c.steps) desktop::add_step(step);
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr,
                                      dialog_procedure<0>(end_on_buttons), 0),
              c.result);
    // Shows that the dialog ended on the last step given and not on an earlier one.
    EXPECT_EQ(desktop::steps_pending(), 0u);
  }
}

TEST_F(DialogTest, ButtonsActOnlyWhenTheirClickIsDispatched) {
  TemplateBlock block(build_template(sample_dialog()));
  DLGPROC procedure = dialog_procedure<0>([](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_INITDIALOG) {
      // Both changes are made before the first step: OK cannot take the click that follows, and
      // the check box starts checked, so one click must clear it.
      EnableWindow(GetDlgItem(d, IDOK), FALSE);
      SendDlgItemMessageA(d, 102, BM_SETCHECK, BST_CHECKED, 0);
    }
    return end_on_buttons(d, m, w, l);
  });
  desktop::add_step(desktop::press(IDOK));
  desktop::add_step(desktop::act("the disabled button's click went to the dialog", [](HWND d) {
    // A click on a disabled child goes to its parent. The button sees nothing, and the dialog gets
    // the one button-down message, through the queue.
    EXPECT_TRUE(desktop::window(GetDlgItem(d, IDOK)).received(WM_LBUTTONDOWN).empty());
    ASSERT_EQ(desktop::window(d).received(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(desktop::window(d).received(WM_LBUTTONDOWN)[0].posted);
  }));
  desktop::add_step(desktop::press(102));
  desktop::add_step(desktop::act("the check box toggled and told the dialog", [](HWND d) {
    EXPECT_EQ(SendDlgItemMessageA(d, 102, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    auto commands = desktop::window(d).received(WM_COMMAND);
    // Exactly one command so far: the check box sent it, and the click on the disabled OK button
    // produced none.
    ASSERT_EQ(commands.size(), 1u);
    // The low word names the control and the high word the notification, while lparam holds the
    // control's handle.
    EXPECT_EQ(commands[0].wparam, MAKEWPARAM(102, BN_CLICKED));
    EXPECT_EQ(commands[0].lparam, reinterpret_cast<LPARAM>(GetDlgItem(d, 102)));
    // The style message changes the type bits, so OK turns from a default push button into a plain
    // one.
    SendDlgItemMessageA(d, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_EQ(desktop::window(GetDlgItem(d, IDOK)).style & BS_TYPEMASK,
              static_cast<DWORD>(BS_PUSHBUTTON));
  }));
  desktop::add_step(desktop::press(IDCANCEL));
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0), 102);
}

TEST_F(DialogTest, TypedTextHonoursTheEditControlsLimit) {
  struct Case {
    UINT limit;  // 0: no EM_LIMITTEXT
    std::string typed;
    std::string kept;
    bool limit_reached;
  };
  // The limit applies to the length at each keystroke, not to the number of keys. With limit 3,
  // "ab\bcd" goes a, ab, a, ac, acd and never hits it, while "abcdefgh" with limit 5 is refused
  // from f on.
  const Case cases[] = {
      {5, "abcdefgh", "abcde", true},
      {5, "abcde", "abcde", false},
      {0, "a\bbc", "bc", false},  // a backspace takes the last character back
      {3, "ab\bcd", "acd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    desktop::reset();
    TemplateBlock block(build_template(sample_dialog()));
    std::string read_back;
    DLGPROC procedure = dialog_procedure<0>([&](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_INITDIALOG && c.limit) SendDlgItemMessageA(d, 106, EM_LIMITTEXT, c.limit, 0);
      // The text is read before end_on_buttons ends the dialog on this same command.
      if (m == WM_COMMAND && w == IDOK) {
        char text[64];
        GetDlgItemTextA(d, 106, text, sizeof text);
        read_back = text;
      }
      return end_on_buttons(d, m, w, l);
    });
    desktop::add_step(desktop::type(106, c.typed));
    desktop::add_step(desktop::press(IDOK));
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0), 101);
    EXPECT_EQ(read_back, c.kept);
    bool reached = false;
    // EN_MAXTEXT reaches the dialog as a WM_COMMAND from the field. It is searched for among the
    // recorded messages, which outlive the dialog. Exactly five characters at limit 5 must not
    // raise it.
    for (const desktop::Message& m : desktop::window(desktop::dialog()).received(WM_COMMAND)) {
      reached |= m.wparam == MAKEWPARAM(106, EN_MAXTEXT);
    }
    EXPECT_EQ(reached, c.limit_reached);
  }
}

TEST_F(DialogTest, TheLimitBindsTypingButNotTheProgramsOwnText) {
  TemplateBlock block(build_template(sample_dialog()));
  DLGPROC procedure = dialog_procedure<0>([](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_INITDIALOG) {
      // The limit is set first, and the 16 characters set by the program still go in whole,
      // although only 4 may be typed.
      SendDlgItemMessageA(d, 106, EM_LIMITTEXT, 4, 0);
      SetDlgItemTextA(d, 106, "C:\\Program Files");
    }
    return end_on_buttons(d, m, w, l);
  });
  // A click puts the caret after the text, so nothing selected makes room.
  desktop::add_step(desktop::press(106));
  // The text is already over the limit, so this character is refused and the field stays as it
  // was.
  desktop::add_step(desktop::type(106, "x"));
  desktop::add_step(desktop::act("read the field", [](HWND d) {
    char text[8];
    // Eight bytes hold seven characters and the terminating NUL. The count returned leaves out the
    // NUL, and the field itself keeps its full text.
    EXPECT_EQ(GetDlgItemTextA(d, 106, text, sizeof text), 7u) << "cut to the buffer";
    EXPECT_STREQ(text, "C:\\Prog");
    EXPECT_EQ(desktop::window(GetDlgItem(d, 106)).text, "C:\\Program Files");
  }));
  desktop::add_step(desktop::press(IDCANCEL));
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0), 102);
}

// Each template has one fault in an otherwise well-formed dialog, so the single complaint expected
// must come from that fault.
TEST_F(DialogTest, MalformedTemplatesAreRefusedWithAComplaint) {
  auto with_control = [](ControlSpec control) {
    DialogLayout layout = sample_dialog();
    layout.controls.push_back(control);
    return build_template(layout);
  };
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    const char* complaint;
  };
  std::vector<BYTE> too_many_items = build_template(sample_dialog());
  // The template holds five controls; a count of six sends the reader beyond the last one.
  too_many_items[kItemCountOffset] = 6;
  std::vector<BYTE> extended = build_template(sample_dialog());
  // A version word of 1 followed by 0xFFFF is how an extended template starts, in the place where
  // the plain form has its style.
  extended[0] = 1, extended[1] = 0, extended[2] = 0xFF, extended[3] = 0xFF;
  std::vector<BYTE> with_menu = build_template(sample_dialog());
  // The menu field follows the 18-byte header. 0xFFFF there announces a menu given by number,
  // where 0 would mean none.
  with_menu[18] = 0xFF, with_menu[19] = 0xFF;
  // The header and the first two characters of the title, with no terminating NUL.
  std::vector<BYTE> cut_title = build_template(sample_dialog());
  // 22 bytes are the 18-byte header and the empty menu and class words of two bytes each; 4 more
  // are two UTF-16 characters.
  cut_title.resize(22 + 4);
  const Case cases[] = {
      {"an item count beyond the items", too_many_items, "runs past"},
      {"an unterminated title at the block's end", cut_title, "in the title"},
      {"the extended template form", extended, "extended"},
      {"a menu", with_menu, "menu"},
      {"an unknown predefined class", with_control({300, 0x0099, "", kChild, 0, 0, 10, 10, ""}),
       "unknown predefined class"},
      {"a control that is not a child",
       with_control({300, ATOM_STATIC, "", WS_VISIBLE, 0, 0, 10, 10, ""}), "no WS_CHILD"},
      {"a class nobody registered", with_control({201, 0, "meter", kChild, 0, 0, 10, 10, ""}),
       "\"meter\", which is not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    TemplateBlock block(c.bytes);
    INT_PTR result = 0;
    auto complaints = complaints_during([&] {
      result = DialogBoxIndirectParamA(nullptr, block.get(), nullptr,
                                       dialog_procedure<0>(end_on_buttons), 0);
    });
    // -1 means that the dialog could not be created, unlike any result of end_on_buttons.
    EXPECT_EQ(result, -1);
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find(c.complaint), std::string::npos) << complaints[0];
    EXPECT_TRUE(desktop::dialogs().empty()) << "nothing was created";
  }
}

TEST_F(DialogTest, AnIdleDialogWithoutAStepForItComplainsAndEnds) {
  struct Case {
    const char* name;
    std::vector<desktop::Step> steps;
    // Parts of the expected messages, in order. A step for another dialog gives two: it is
    // reported and dropped, and then the script has run out. A step for the pump is reported but
    // stays in the script.
    std::vector<const char*> complaints;
    size_t steps_left;
  };
  const Case cases[] = {
      {"no step at all", {}, {"the script has no more steps"}, 0},
      {"the next step waits for the program's pump",
       {desktop::press(IDOK).in_pump()},
       {"waits for the program's message pump"},
       1},
      {"the next step is for another dialog",
       {desktop::press(IDOK).for_dialog("Password")},
       {"is for the dialog \"Password\"", "the script has no more steps"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    TemplateBlock block(build_template(sample_dialog()));
    for (const desktop::Step& step : c.steps) desktop::add_step(step);
    // A value the call does not give in these cases, so the 0 below must come from the dialog
    // ending itself.
    INT_PTR result = -5;
    auto complaints = complaints_during([&] {
      result = DialogBoxIndirectParamA(nullptr, block.get(), nullptr,
                                       dialog_procedure<0>(end_on_buttons), 0);
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(complaints.size(), c.complaints.size());
    for (size_t i = 0; i < complaints.size(); i++) {
      EXPECT_NE(complaints[i].find(c.complaints[i]), std::string::npos) << complaints[i];
    }
    EXPECT_EQ(desktop::steps_pending(), c.steps_left);
    if (c.steps_left) {
      // A reset with a step still pending complains as well. Doing it here catches that complaint
      // and leaves nothing over for the reset of the next case.
      auto at_reset = complaints_during([] { desktop::reset(); });
      ASSERT_EQ(at_reset.size(), 1u);
      EXPECT_NE(at_reset[0].find("never taken"), std::string::npos) << at_reset[0];
    }
  }
}

TEST_F(DialogTest, ANestedDialogTakesTheStepsWhileItsOwnerWaitsDisabled) {
  TemplateBlock outer_template(build_template(sample_dialog("Main")));
  DialogLayout inner_spec;
  inner_spec.title = "Program - Password";
  inner_spec.controls = {
      {402, ATOM_EDIT, "", kChild | WS_BORDER | WS_TABSTOP | ES_PASSWORD, 6, 38, 174, 12, ""},
      {1, ATOM_BUTTON, "", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 56, 50, 14, "OK"},
  };
  TemplateBlock inner_template(build_template(inner_spec));
  std::string password;
  INT_PTR inner_result = 0;
  // The two procedures take the numbers 1 and 0 because both are in use at the same time.
  DLGPROC inner = dialog_procedure<1>([&](HWND d, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_COMMAND && w == IDOK) {
      char text[32];
      GetDlgItemTextA(d, 402, text, sizeof text);
      password = text;
      EndDialog(d, 1);
    }
    return m == WM_INITDIALOG;
  });
  DLGPROC outer = dialog_procedure<0>([&](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_COMMAND && w == IDOK) {
      // Runs the whole inner dialog inside the outer one's command handler: the call returns after
      // the inner dialog has ended, and only then are the owner's state checks made.
      inner_result = DialogBoxIndirectParamA(nullptr, inner_template.get(), d, inner, 0);
      EXPECT_TRUE(IsWindowEnabled(d)) << "enabled again when the nested dialog ends";
      EXPECT_EQ(GetLastActivePopup(d), d);
      // Returns before end_on_buttons is reached, so OK opens the nested dialog without ending the
      // outer one. Cancel is left to end it with 102.
      return TRUE;
    }
    return end_on_buttons(d, m, w, l);
  });
  desktop::add_step(desktop::press(IDOK).for_dialog("Main"));
  // The name is matched against part of the title: "Password" finds "Program - Password".
  desktop::add_step(desktop::type(402, "secret").for_dialog("Password"));
  desktop::add_step(desktop::act("look while the nested dialog runs", [](HWND d) {
    // The nested dialog is owned by the outer one, and GetParent gives the owner for such a
    // window.
    HWND owner = GetParent(d);
    EXPECT_EQ(owner, desktop::dialog("Main"));
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(GetLastActivePopup(owner), d);
  }));
  // Enter presses the inner dialog's default button, which stores the password and ends it with 1.
  // The next step is then for the outer dialog again.
  desktop::add_step(desktop::key(VK_RETURN).for_dialog("Password"));
  desktop::add_step(desktop::press(IDCANCEL).for_dialog("Main"));

  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, outer_template.get(), nullptr, outer, 0), 102);
  EXPECT_EQ(inner_result, 1);
  EXPECT_EQ(password, "secret");
  // Both dialogs are still listed after they have ended.
  EXPECT_EQ(desktop::dialogs().size(), 2u);
}

TEST_F(DialogTest, CentringUsesTheScreenAndTheDialogsFontAtTheDesktopsDpi) {
  struct Case {
    int dpi;
    int screen_width, screen_height;
    LONG client_width, client_height;  // 200 x 100 dialog units
  };
  const Case cases[] = {
      {96, 1024, 768, 350, 163},  // 8 points: 11 pixels high, a 7 x 13 cell
      {120, 800, 600, 400, 188},  // 8 points: 13 pixels high, an 8 x 15 cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    desktop::reset();
    // The resolution and screen size are set after the reset and before the dialog is created,
    // because its pixel size follows from its font at that resolution.
    desktop::set_dpi(c.dpi);
    desktop::set_screen(c.screen_width, c.screen_height);
    TemplateBlock block(build_template(sample_dialog()));
    RECT centred{};
    DLGPROC procedure = dialog_procedure<0>([&](HWND d, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_INITDIALOG) {
        RECT r;
        GetWindowRect(d, &r);
        // r.left - r.right is minus the width, so this is (screen - width) / 2 in one expression.
        int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
        // SWP_NOSIZE makes the call ignore the 1 x 1 size; only the position changes.
        SetWindowPos(d, HWND_TOP, x, y, 1, 1, SWP_NOSIZE | SWP_NOACTIVATE);
        GetWindowRect(d, &centred);
      }
      return end_on_buttons(d, m, w, l);
    });
    desktop::add_step(desktop::press(IDCANCEL));
    DialogBoxIndirectParamA(nullptr, block.get(), nullptr, procedure, 0);
    // The frame: 3 pixels on each side and a 19-pixel caption.
    LONG width = c.client_width + 6, height = c.client_height + 6 + 19;
    // At 96 dpi the window is 356 x 188, which puts it at (334, 290) on the 1024 x 768 screen. At
    // 120 dpi it is 406 x 213 on 800 x 600, and the top of 193.5 is cut to 193.
    EXPECT_EQ(centred.right - centred.left, width) << "SWP_NOSIZE kept the size";
    EXPECT_EQ(centred.bottom - centred.top, height);
    EXPECT_EQ(centred.left, (c.screen_width - width) / 2);
    EXPECT_EQ(centred.top, (c.screen_height - height) / 2);
  }
}

}  // namespace
