// The meter's painting: the split between the filled and the open part, the centred text drawn
// twice in swapped colours, the font for the screen's dots per inch, and its 16-bit words.
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "startup/prepare_archive.h"
#include "tests/support/program_fixture.h"
#include "ui/meter.h"

namespace {

// The meter is painted on the simulated desktop, and the recorded drawing calls are checked
// instead of pixels. SetUp registers the window class, without which no meter can be opened, and
// sets the path whose last part appears in the text. paint() forces one repaint and returns its
// calls alone; text_draws() replays them to find the colours behind each text. Tests that open
// several meters destroy each one before the next.
class MeterPainting : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Start-up's preparation gives the catalog, whose message 34 the meter shows.
    install(make_program_image());
    ASSERT_EQ(run([] { prepare_archive(); }), 0);
    register_meter_class(reinterpret_cast<HINSTANCE>(0x400000));
    lstrcpyA(extraction.display_path, "docs\\manual.txt");
  }

  HWND open_meter(int width, int height) {
    // WS_VISIBLE is needed because Windows sends no paint message to a hidden window.
    return desktop::open_window("meter", "", WS_POPUP | WS_VISIBLE, nullptr, 0,
                                RECT{0, 0, width, height});
  }

  // The drawings of one paint of the meter, as its owner makes it happen.
  std::vector<desktop::Drawing> paint(HWND meter) {
    // The meter may have been painted before, so the count taken here marks where the new drawings
    // begin.
    size_t before = desktop::drawings_of(meter).size();
    InvalidateRect(meter, nullptr, FALSE);
    // UpdateWindow sends the paint message directly, past the queue, so the drawings are complete
    // when it returns.
    UpdateWindow(meter);
    std::vector<desktop::Drawing> all = desktop::drawings_of(meter);
    return std::vector<desktop::Drawing>(all.begin() + static_cast<long>(before), all.end());
  }

  // The text draws, each with the colours in force when it was made.
  struct TextDraw {
    desktop::Drawing drawing;
    COLORREF background, text;
  };
  static std::vector<TextDraw> text_draws(const std::vector<desktop::Drawing>& drawings) {
    std::vector<TextDraw> draws;
    // A text drawn before any colour was set keeps CLR_INVALID and so fails the colour checks.
    COLORREF background = CLR_INVALID, text = CLR_INVALID;
    for (const desktop::Drawing& d : drawings) {
      // Colours stay in force until they are changed, so the last value seen before a text is the
      // one it was drawn with.
      if (d.call == "SetBkColor") background = d.value;
      if (d.call == "SetTextColor") text = d.value;
      if (d.call == "ExtTextOutA") draws.push_back(TextDraw{d, background, text});
    }
    return draws;
  }

  static void expect_rect(const RECT& r, LONG left, LONG right, LONG bottom, const char* what) {
    EXPECT_EQ(r.left, left) << what;
    EXPECT_EQ(r.top, 0) << what;
    EXPECT_EQ(r.right, right) << what;
    EXPECT_EQ(r.bottom, bottom) << what;
  }
};

TEST_F(MeterPainting, TheBarIsFilledToPositionOverRange) {
  const struct {
    const char* name;
    WPARAM range, position;
    int width;
    LONG split;
  } cases[] = {
      {"range 0 draws an empty bar", 0, 30, 200, 0},
      {"position equal to the range fills it", 100, 100, 200, 200},
      {"half of 200 pixels", 100, 50, 200, 100},
      {"a position above the range is kept", 100, 150, 200, 300},
      {"odd width", 3, 1, 101, 33},
  };
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF highlight_text = GetSysColor(COLOR_HIGHLIGHTTEXT);
  for (const auto& c : cases) {
    HWND meter = open_meter(c.width, 20);
    SendMessageA(meter, METER_SETRANGE, c.range, 0);
    // The split is width * position / range, rounded down: 101 * 1 / 3 gives 33, and 200 * 150 /
    // 100 gives 300, which lies beyond the window. Range 0 must not be divided by and gives 0.
    SendMessageA(meter, METER_SETPOS, c.position, 0);
    std::vector<TextDraw> draws = text_draws(paint(meter));
    ASSERT_EQ(draws.size(), 2u) << c.name;
    RECT client;
    GetClientRect(meter, &client);
    // Both draws put the same text in the same place and are clipped to their own part, so a
    // letter lying on the split changes colour in its middle.
    for (const TextDraw& draw : draws) {
      EXPECT_EQ(draw.drawing.text, "Unzipping manual.txt") << c.name;
      EXPECT_EQ(draw.drawing.x, c.width / 2) << c.name;
      // An 8-pixel font is 10 pixels high: a quarter of the spare height above it.
      EXPECT_EQ(draw.drawing.y, (client.bottom - 10) >> 2) << c.name;
      EXPECT_EQ(draw.drawing.options, static_cast<UINT>(ETO_CLIPPED | ETO_OPAQUE)) << c.name;
    }
    // The filled part in highlight-text on highlight, then the rest the other way round.
    expect_rect(draws[0].drawing.rect, 0, c.split, client.bottom, c.name);
    EXPECT_EQ(draws[0].background, highlight) << c.name;
    EXPECT_EQ(draws[0].text, highlight_text) << c.name;
    // With the split at 300 in a window 200 wide, this rectangle runs from 300 back to 200 and
    // covers nothing, yet the second draw is still made.
    expect_rect(draws[1].drawing.rect, c.split, c.width, client.bottom, c.name);
    EXPECT_EQ(draws[1].background, highlight_text) << c.name;
    EXPECT_EQ(draws[1].text, highlight) << c.name;
    EXPECT_EQ(desktop::live_gdi_objects(), 0u) << c.name;
    DestroyWindow(meter);
  }
}

TEST_F(MeterPainting, ANewMeterIsHalfFilled) {
  HWND meter = open_meter(200, 20);
  EXPECT_EQ(SendMessageA(meter, METER_GETRANGE, 0, 0), 100);
  EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 50);
  // The answer DLGC_STATIC tells the dialog that the meter takes no keyboard input.
  EXPECT_EQ(SendMessageA(meter, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(MeterPainting, RangeAndPositionKeepTheirLow16Bits) {
  HWND meter = open_meter(200, 20);
  SendMessageA(meter, METER_SETRANGE, 70000, 0);
  SendMessageA(meter, METER_SETPOS, 70000, 0);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(SendMessageA(meter, METER_GETRANGE, 0, 0), 4464);
  EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 4464);
}

TEST_F(MeterPainting, TheFontIsSixPointsOnTheScreenInUse) {
  for (int dpi : {96, 120, 144}) {
    desktop::set_dpi(dpi);
    HWND meter = open_meter(200, 20);
    // All drawings are searched, not just those of the meter, because the display context made
    // with CreateDCA belongs to no window.
    size_t before = desktop::drawings().size();
    paint(meter);
    std::vector<desktop::Drawing> all = desktop::drawings();
    bool made = false;
    for (size_t i = before; i < all.size(); i++) {
      const desktop::Drawing& d = all[i];
      if (d.call == "CreateDCA") {
        EXPECT_EQ(d.text, "DISPLAY");
      }
      if (d.call != "CreateFontIndirectA") continue;
      made = true;
      // One point is 1/72 inch, so 96 dots per inch give -8, 120 give -10 and 144 give -12. The
      // minus sign asks for that character height without the internal leading.
      EXPECT_EQ(d.font.lfHeight, -6 * dpi / 72) << dpi;
      EXPECT_EQ(d.font.lfWidth, 0);
      EXPECT_EQ(d.font.lfWeight, 0);
      EXPECT_EQ(d.font.lfCharSet, 128);
      EXPECT_STREQ(d.font.lfFaceName, "MS Sans Serif");
    }
    // Without this flag the loop would also pass if no font had been made at all.
    EXPECT_TRUE(made) << dpi;
    EXPECT_EQ(desktop::live_gdi_objects(), 0u) << dpi;
    DestroyWindow(meter);
  }
}

TEST_F(MeterPainting, WhenTheTextCannotBeMeasuredOnlyTheOpenPartIsDrawnAtTheTop) {
  HWND meter = open_meter(200, 20);
  SendMessageA(meter, METER_SETPOS, 25, 0);
  // The failure is set up after the meter is open, so that it hits the measuring in the paint
  // below.
  desktop::fail_call(desktop::Call::text_extent, 1);
  std::vector<TextDraw> draws = text_draws(paint(meter));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].drawing.y, 0);
  RECT client;
  GetClientRect(meter, &client);
  // Position 25 of the default range 100 puts the split at 200 * 25 / 100 = 50.
  expect_rect(draws[0].drawing.rect, 50, 200, client.bottom, "open part");
}

TEST_F(MeterPainting, WithoutItsFontTheMeterStillDrawsInTheContextsOwn) {
  HWND meter = open_meter(200, 20);
  desktop::fail_call(desktop::Call::font, 1);
  std::vector<desktop::Drawing> drawings = paint(meter);
  EXPECT_EQ(text_draws(drawings).size(), 2u);
  // With no font there is nothing to select into the context, and so nothing to put back or delete
  // afterwards.
  for (const desktop::Drawing& d : drawings) {
    EXPECT_NE(d.call, "SelectObject");
    EXPECT_NE(d.call, "DeleteObject");
  }
  EXPECT_EQ(desktop::live_gdi_objects(), 0u);
}

}  // namespace
