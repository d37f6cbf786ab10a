// Windows themselves: a class of the program's own made from a template, window words, texts,
// visibility and enabling, destruction, activation and cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

// Drives windows of the simulated desktop through Win32 calls and compares what the calls return
// with the record that desktop::window gives for each handle. The window class registered here
// keeps its state in window words, and its procedure is one static slot shared by every window of
// the class. Messages reach it either by SendMessageA, at once, or from the queue once a loop
// dispatches them, and the records tell the two apart. A record can still be read after its window
// is destroyed, which the destruction test relies on.
class WindowTest : public DesktopTest {};

// The values run from WM_USER, 0x400, to 0x403, above the range of system messages such as
// WM_CREATE that share the procedure's switch.
enum : UINT { SET_RANGE = WM_USER, GET_RANGE, SET_POSITION, GET_POSITION };

// A class like the progress meter: range and position in its four window bytes.
ATOM register_meter_like(const char* name) {
  WNDCLASSA window_class{};
  window_class.style = CS_VREDRAW | CS_HREDRAW;
  window_class.lpfnWndProc = window_procedure<0>([](HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
      case WM_CREATE:
        // Both are sent, not posted, so the procedure is entered again and the words are set
        // before WM_CREATE returns.
        SendMessageA(w, SET_RANGE, 100, 0);
        SendMessageA(w, SET_POSITION, 50, 0);
        return LRESULT{0};
      case SET_RANGE:
      case SET_POSITION:
        // Range sits at offset 0 and position at offset 2. Only the low 16 bits of wp are kept, so
        // 65537 would be stored as 1.
        SetWindowWord(w, m == SET_RANGE ? 0 : 2, static_cast<WORD>(wp));
        return LRESULT{0};
      case GET_RANGE:
      case GET_POSITION:
        return LRESULT{GetWindowWord(w, m == GET_RANGE ? 0 : 2)};
      default:
        return DefWindowProcA(w, m, wp, lp);
    }
  });
  // Two words of two bytes each. A word read at offset 3 would need bytes 3 and 4, and byte 4 does
  // not exist.
  window_class.cbWndExtra = 4;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.lpszClassName = name;
  return RegisterClassA(&window_class);
}

TEST_F(WindowTest, AClassOfTheProgramsOwnIsFoundFromATemplateWithoutRegardToCase) {
  ASSERT_NE(register_meter_like("Meter"), 0);
  EXPECT_EQ(register_meter_like("METER"), 0) << "the same name, once more";
  DialogLayout layout;
  layout.controls = {{201, 0, "meter", kChild | WS_BORDER, 6, 98, 218, 12, ""}};
  std::vector<BYTE> bytes = build_template(layout);
  // Returning 1 for WM_INITDIALOG lets the dialog manager set the focus; 0 leaves the other
  // messages to its default handling.
  HWND dialog = desktop::open_dialog(
      bytes.data(), dialog_procedure<0>([](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        return m == WM_INITDIALOG;
      }));
  HWND meter = GetDlgItem(dialog, 201);
  ASSERT_NE(meter, nullptr);

  const desktop::Window& record = desktop::window(meter);
  EXPECT_EQ(record.class_name, "Meter");
  EXPECT_EQ(record.received(WM_CREATE).size(), 1u);
  EXPECT_EQ(SendMessageA(meter, GET_RANGE, 0, 0), 100) << "set while it was created";
  EXPECT_EQ(SendMessageA(meter, GET_POSITION, 0, 0), 50);
  SendDlgItemMessageA(dialog, 201, SET_POSITION, 37, 0);
  // back() on an empty list is undefined, so the test stops here if nothing arrived.
  ASSERT_FALSE(record.received(SET_POSITION).empty());
  EXPECT_EQ(record.received(SET_POSITION).back().wparam, 37u);
  EXPECT_FALSE(record.received(SET_POSITION).back().posted);
  EXPECT_EQ(GetWindowWord(meter, 2), 37);
  // 218 x 12 dialog units are 382 x 20 pixels; under DS_3DLOOK the border became a sunken edge
  // of two pixels all round. Wine gives the program's meter the same 378 x 16.
  RECT client;
  GetClientRect(meter, &client);
  EXPECT_EQ(client.right, 378);
  EXPECT_EQ(client.bottom, 16);
  EXPECT_EQ(record.style & WS_BORDER, 0u);
  // build_template writes an extended style of 0, so the desktop added both bits while it made the
  // dialog.
  EXPECT_EQ(record.extended_style, static_cast<DWORD>(WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY));

  auto complaints = complaints_during([&] {
    EXPECT_EQ(GetWindowWord(meter, 3), 0);
    EXPECT_EQ(SetWindowWord(meter, -2, 1), 0);
  });
  ASSERT_EQ(complaints.size(), 2u) << "words beyond the class's 4 window bytes";
  EXPECT_NE(complaints[0].find("4 window bytes"), std::string::npos) << complaints[0];
}

TEST_F(WindowTest, DispatchedMessagesAreRecordedAsPosted) {
  register_meter_like("Meter");
  HWND meter = desktop::open_window("Meter", "", WS_POPUP | WS_VISIBLE);
  // Posting only queues the message: the range stays 100 until the loop below dispatches it.
  PostMessageA(meter, SET_RANGE, 200, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(SendMessageA(meter, GET_RANGE, 0, 0), 200);
  auto set = desktop::window(meter).received(SET_RANGE);
  ASSERT_EQ(set.size(), 2u);
  EXPECT_FALSE(set[0].posted) << "sent while it was created";
  EXPECT_TRUE(set[1].posted);
}

TEST_F(WindowTest, GetWindowTextCutsToTheBufferAsWindowsDoes) {
  HWND window = desktop::open_window("Static", "", WS_POPUP);
  ASSERT_TRUE(SetWindowTextA(window, "Setup"));
  struct Case {
    int size;
    int copied;
    const char* text;  // null: the buffer is not touched
  };
  // The size counts the closing zero: 4 leaves room for three letters, and 1 for the zero alone.
  const Case cases[] = {{0, 0, nullptr}, {1, 0, ""}, {4, 3, "Set"}, {64, 5, "Setup"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetWindowTextA(window, buffer, c.size), c.copied);
    if (c.text) {
      EXPECT_STREQ(buffer, c.text);
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
  }
}

TEST_F(WindowTest, VisibilityAndEnablingReportWhatTheyWere) {
  HWND parent = desktop::open_window("Static", "parent", WS_POPUP);
  HWND child = desktop::open_window("Button", "child", WS_CHILD | WS_VISIBLE, parent, 7);

  // The child has its own WS_VISIBLE bit, but IsWindowVisible also needs its ancestors to be
  // visible.
  EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(child, SW_HIDE)) << "it was visible";
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(desktop::window(child).visible());
  // One message, for hiding the child itself; showing the parent sent the child none.
  EXPECT_EQ(desktop::window(child).received(WM_SHOWWINDOW).size(), 1u);

  // The result is the former disabled state, the reverse of ShowWindow's former visible state.
  EXPECT_FALSE(EnableWindow(child, FALSE)) << "it was enabled";
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_TRUE(EnableWindow(child, TRUE)) << "it was disabled";
  EXPECT_EQ(desktop::window(child).received(WM_ENABLE).size(), 2u);
}

TEST_F(WindowTest, DestroyingAWindowTakesItsChildrenAndOwnedWindowsAlong) {
  HWND owner = desktop::open_window("Static", "owner", WS_POPUP | WS_VISIBLE);
  HWND child = desktop::open_window("Button", "child", WS_CHILD | WS_VISIBLE, owner, 7);
  // With WS_POPUP the parent argument names an owner; with WS_CHILD, as above, it names a real
  // parent.
  HWND owned = desktop::open_window("Static", "owned", WS_POPUP | WS_VISIBLE, owner);
  EXPECT_EQ(GetParent(owned), owner) << "a pop-up's parent is its owner";
  EXPECT_EQ(GetLastActivePopup(owner), owned);

  SendMessageA(owner, WM_CLOSE, 0, 0);  // which a plain window answers by going

  for (HWND gone : {owner, child, owned}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_TRUE(desktop::window(gone).destroyed);
    EXPECT_EQ(desktop::window(gone).received(WM_DESTROY).size(), 1u);
  }
  EXPECT_EQ(desktop::window(child).text, "child") << "the record outlives the window";
  EXPECT_EQ(GetParent(child), nullptr);
  EXPECT_FALSE(DestroyWindow(child));
}

TEST_F(WindowTest, ActivationAndCursorsAreKept) {
  HWND first = desktop::open_window("Static", "first", WS_POPUP | WS_VISIBLE);
  HWND second = desktop::open_window("Static", "second", WS_POPUP | WS_VISIBLE);
  HWND child = desktop::open_window("Button", "", WS_CHILD | WS_VISIBLE, first, 3);
  // The child was opened last, yet the pop-up before it stays active.
  EXPECT_EQ(desktop::active_window(), second);
  EXPECT_EQ(SetActiveWindow(first), second);
  EXPECT_EQ(SetActiveWindow(child), nullptr) << "a child cannot be the active window";
  // SetActiveWindow leaves the foreground alone, while SetForegroundWindow below changes both.
  EXPECT_EQ(desktop::foreground_window(), nullptr);
  EXPECT_TRUE(SetForegroundWindow(second));
  EXPECT_EQ(desktop::foreground_window(), second);
  EXPECT_EQ(desktop::active_window(), second);

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  EXPECT_NE(wait, arrow);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait) << "the same system cursor each time";
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(0x400000), IDC_WAIT), nullptr)
      << "the program has no cursors of its own";
  EXPECT_EQ(desktop::current_cursor(), arrow);
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(desktop::current_cursor(), wait);
}

}  // namespace
