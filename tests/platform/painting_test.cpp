// Painting: the record of a WM_PAINT handler's calls, which windows get painted when, and the
// misuse of device contexts and fonts that the desktop reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "tests/platform/window_test_support.h"
#include "tests/support/desktop_fixture.h"

namespace {

// Each test hands painted_window() a callable that becomes the WM_PAINT handler of a simulated
// window, then provokes a paint, mostly with UpdateWindow, which runs the handler before it
// returns. What happened is read back from the desktop's record of drawing calls, from the
// messages each window received, or from the complaints raised meanwhile. The handler sits in the
// fixture, so opening another window replaces it for earlier ones too. Tests that loop over cases
// call desktop::reset() first, so that record and windows start afresh.
class PaintingTest : public DesktopTest {
 protected:
  // A visible top-level window of a class whose WM_PAINT runs `paint`.
  HWND painted_window(std::function<void(HWND)> paint, RECT placed = {0, 0, 200, 20}) {
    paint_ = std::move(paint);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_procedure<0>([this](HWND w, UINT m, WPARAM wp, LPARAM lp) {
      // Messages sent while the window is created or erased come through here too, so only
      // WM_PAINT may reach the test's handler.
      if (m != WM_PAINT) return DefWindowProcA(w, m, wp, lp);
      paint_(w);
      return LRESULT{0};
    });
    window_class.lpszClassName = "Painted";
    RegisterClassA(&window_class);
    // A popup without a border has a client area as large as its rectangle, so the default gives
    // handlers 200 by 20 to draw in, which the expected coordinates rely on.
    return desktop::open_window("Painted", "", WS_POPUP | WS_VISIBLE, nullptr, 0, placed);
  }

  // Keeps the order of the record but only the calls tied to this window. Creating or deleting a
  // font or the screen context is not among them, so the meter's handler shows 9 calls here
  // against 14 in desktop::drawings().
  std::vector<std::string> calls_on(HWND window) {
    std::vector<std::string> calls;
    for (const desktop::Drawing& d : desktop::drawings_of(window)) calls.push_back(d.call);
    return calls;
  }

  std::function<void(HWND)> paint_;
};

// What the progress meter does: a font sized from the screen's dpi, centred text drawn twice.
void paint_like_the_meter(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  LOGFONTA logical{};
  std::strcpy(logical.lfFaceName, "MS Sans Serif");
  // Multiplying first matters in integer arithmetic, as -6 / 72 alone would be 0. At 96 dpi this
  // is -576 / 72 = -8, at 144 dpi -864 / 72 = -12; the minus sign asks for a character height
  // instead of a cell height.
  logical.lfHeight = GetDeviceCaps(screen, LOGPIXELSY) * -6 / 72;
  HFONT font = CreateFontIndirectA(&logical);
  DeleteDC(screen);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER);
  RECT client;
  GetClientRect(window, &client);
  SIZE extent;
  // Without a measurement nothing is drawn, but the clean-up below still runs.
  if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
    RECT left{0, 0, client.right / 2, client.bottom};
    // With TA_CENTER the x given is the middle of the text, and the rectangle clips it to the left
    // half of the window. The shift puts a quarter of the spare height above the text: (20 - 9) >>
    // 2 = 2.
    ExtTextOutA(dc, client.right / 2, (client.bottom - extent.cy) >> 2, ETO_CLIPPED | ETO_OPAQUE,
                &left, "Unzipping a.txt", 15, nullptr);
  }
  // The inner call puts the old font back and returns the new one, which may be deleted only once
  // no context holds it.
  DeleteObject(SelectObject(dc, old));
  EndPaint(window, &paint);
}

TEST_F(PaintingTest, ThePaintRecordShowsTheCallsOfAPaintHandler) {
  struct Case {
    int dpi;
    LONG font_height;
    LONG text_height;  // of "X" in that font, as Wine measures it
  };
  for (const Case& c : {Case{96, -8, 9}, Case{144, -12, 14}}) {
    SCOPED_TRACE(c.dpi);
    desktop::reset();
    desktop::set_dpi(c.dpi);
    HWND window = painted_window(paint_like_the_meter);
    UpdateWindow(window);

    EXPECT_EQ(calls_on(window),
              (std::vector<std::string>{"BeginPaint", "SelectObject", "SetBkColor", "SetTextColor",
                                        "SetTextAlign", "GetTextExtentPoint32A", "ExtTextOutA",
                                        "SelectObject", "EndPaint"}));
    const std::vector<desktop::Drawing>& all = desktop::drawings();
    // The checks below index the record by position, so a shorter one has to stop the test here.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all[1].call, "CreateDCA");
    EXPECT_EQ(all[1].text, "DISPLAY");
    EXPECT_EQ(all[2].call, "GetDeviceCaps");
    EXPECT_EQ(all[2].result, c.dpi);
    EXPECT_EQ(all[3].call, "CreateFontIndirectA");
    EXPECT_EQ(all[3].font.lfHeight, c.font_height);
    EXPECT_EQ(all[3].text, "MS Sans Serif");
    EXPECT_EQ(all[4].call, "DeleteDC");
    EXPECT_EQ(all[5].object, all[3].object) << "the new font is selected";
    EXPECT_EQ(all[6].value, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(all[8].value, static_cast<DWORD>(TA_CENTER));
    const desktop::Drawing& text = all[10];
    EXPECT_EQ(text.call, "ExtTextOutA");
    EXPECT_EQ(text.x, 100);
    // Gives 2 for the text height 9 and 1 for 14.
    EXPECT_EQ(text.y, (20 - c.text_height) >> 2);
    EXPECT_EQ(text.options, static_cast<UINT>(ETO_CLIPPED | ETO_OPAQUE));
    EXPECT_EQ(text.rect.right, 100);
    EXPECT_EQ(text.text, "Unzipping a.txt");
    EXPECT_EQ(all[11].result, reinterpret_cast<intptr_t>(all[3].object))
        << "selecting the old font back returns the new one";
    EXPECT_EQ(all[12].call, "DeleteObject");
    EXPECT_EQ(all[12].object, all[3].object);
    EXPECT_EQ(desktop::live_gdi_objects(), 0u) << "font and screen context both released";
  }
}

TEST_F(PaintingTest, FailureSwitchesReachTheFontAndTheMeasurement) {
  HWND window = painted_window(paint_like_the_meter);
  // Must be set before UpdateWindow, because the handler measures its text during that call.
  desktop::fail_call(desktop::Call::text_extent, 1);
  UpdateWindow(window);
  // Shows that the handler did run; on an empty record the loop below would pass without proving
  // anything.
  EXPECT_TRUE(desktop::drawings_of(window).size() > 0);
  for (const desktop::Drawing& d : desktop::drawings()) EXPECT_NE(d.call, "ExtTextOutA");

  desktop::fail_call(desktop::Call::font, 1);
  LOGFONTA logical{};
  EXPECT_EQ(CreateFontIndirectA(&logical), nullptr);
  // A failed call is recorded as well, with 0 as its result.
  EXPECT_EQ(desktop::drawings().back().result, 0);
}

TEST_F(PaintingTest, UpdateWindowPaintsWhatIsInvalidAndVisibleChildrenToo) {
  int paints = 0;
  HWND parent = painted_window([&](HWND w) {
    paints++;
    PAINTSTRUCT paint;
    // BeginPaint marks the window as valid, which is why a second UpdateWindow finds nothing to
    // do.
    BeginPaint(w, &paint);
    EndPaint(w, &paint);
  });
  HWND shown = desktop::open_window("Static", "", WS_CHILD | WS_VISIBLE, parent, 1);
  HWND hidden = desktop::open_window("Static", "", WS_CHILD, parent, 2);
  UpdateWindow(parent);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(desktop::window(shown).received(WM_PAINT).size(), 1u);
  EXPECT_TRUE(desktop::window(hidden).received(WM_PAINT).empty());

  UpdateWindow(parent);
  EXPECT_EQ(paints, 1) << "nothing was invalid any more";

  InvalidateRect(parent, nullptr, FALSE);
  InvalidateRect(shown, nullptr, FALSE);
  UpdateWindow(parent);
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(desktop::window(shown).received(WM_PAINT).size(), 2u);
  // Counts InvalidateRect calls only: the window has painted twice by now, but the first time it
  // was invalid from being new.
  EXPECT_EQ(desktop::window(parent).invalidations, 1);
  EXPECT_EQ(desktop::window(parent).erasing_invalidations, 0);
  EXPECT_EQ(desktop::window(parent).received(WM_ERASEBKGND).size(), 1u)
      << "only the first paint of a new window erases";

  // TRUE asks for the background to be erased, so the next BeginPaint sends a second
  // WM_ERASEBKGND.
  InvalidateRect(parent, nullptr, TRUE);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "an invalid window gets WM_PAINT";
  EXPECT_EQ(m.hwnd, parent);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  // Taking WM_PAINT off the queue does not validate the window; the handler run from here does,
  // and so the last PeekMessageA comes back empty.
  DispatchMessageA(&m);
  EXPECT_EQ(paints, 3);
  EXPECT_EQ(desktop::window(parent).received(WM_ERASEBKGND).size(), 2u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(PaintingTest, MisusedContextsAndFontsAreReported) {
  struct Case {
    const char* name;
    std::function<void(HWND)> paint;
    const char* complaint;
  };
  const Case cases[] = {
      {"a handler that never begins to paint", [](HWND) {}, "left it unpainted"},
      {"a font deleted while still selected",
       [](HWND w) {
         PAINTSTRUCT paint;
         HDC dc = BeginPaint(w, &paint);
         LOGFONTA logical{};
         HFONT font = CreateFontIndirectA(&logical);
         HGDIOBJ old = SelectObject(dc, font);
         DeleteObject(font);
         // Putting the old font back and deleting again must raise no further complaint, since
         // each case allows exactly one.
         SelectObject(dc, old);
         DeleteObject(font);
         EndPaint(w, &paint);
       },
       "still selected"},
      {"a deleted font selected again",
       [](HWND w) {
         PAINTSTRUCT paint;
         HDC dc = BeginPaint(w, &paint);
         LOGFONTA logical{};
         HFONT font = CreateFontIndirectA(&logical);
         DeleteObject(font);
         SelectObject(dc, font);
         EndPaint(w, &paint);
       },
       "does not exist"},
      {"drawing after EndPaint",
       [](HWND w) {
         PAINTSTRUCT paint;
         HDC dc = BeginPaint(w, &paint);
         EndPaint(w, &paint);
         ExtTextOutA(dc, 0, 0, 0, nullptr, "late", 4, nullptr);
       },
       "was released"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::reset();
    HWND window = painted_window(c.paint);
    auto complaints = complaints_during([&] { UpdateWindow(window); });
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find(c.complaint), std::string::npos) << complaints[0];
    // Holds even for the handler that never calls BeginPaint: after complaining, the desktop no
    // longer counts the window as waiting for a paint.
    EXPECT_FALSE(desktop::window(window).needs_paint);
  }
}

}  // namespace
