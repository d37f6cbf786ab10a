// Progress and the abort question during a run: the meter's messages every 64 KB, and the
// message pump's answer to input on the dialog.
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "resources/catalog_data.h"
#include "startup/catalog.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/extract/engine_fixture.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

intptr_t CALLBACK quiet_dialog(HWND, UINT, WPARAM, LPARAM) {
  return FALSE;
}

class DuringARun : public EngineTest {
 protected:
  // The main dialog's own template, open beside the run as it is while Unzip runs.
  void open_main_dialog() {
    register_meter_class(reinterpret_cast<HINSTANCE>(0x400000));
    // Start-up's two cursors, told apart, so that a test sees which one the run shows.
    wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
    arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(wait_cursor, arrow_cursor);
    main_dialog = desktop::open_dialog(catalog_text(CATALOG_TEMPLATE_ENTRY), quiet_dialog);
    ASSERT_NE(main_dialog, nullptr);
    // A new meter sets its own position once; only what the run sends counts.
    positions_before = meter_positions().size();
  }
  void TearDown() override {
    main_dialog = nullptr;
    EngineTest::TearDown();
  }
  std::vector<WPARAM> meter_positions() {
    std::vector<WPARAM> positions;
    for (const desktop::Message& m :
         desktop::window(desktop::control(main_dialog, ID_METER)).received(METER_SETPOS)) {
      positions.push_back(m.wparam);
    }
    return positions;
  }
  std::vector<WPARAM> positions_sent() {
    std::vector<WPARAM> all = meter_positions();
    return std::vector<WPARAM>(all.begin() + static_cast<long>(positions_before), all.end());
  }
  size_t positions_before = 0;
};

TEST_F(DuringARun, TheMeterMovesEvery64KilobytesOfFullBuffers) {
  load({stored_random_entry("a.bin", 3 * 65536), stored_random_entry("b.bin", 65535)});
  open_main_dialog();
  const_cast<StubConfig&>(stub_config).total_uncompressed = 4 * 65536;
  extraction.meter_visible = TRUE;
  ASSERT_EQ(extract(), 0) << last_box();
  // 3 reports in a.bin; b.bin's 31 full buffers reach the fourth 64 KB only with 2047 bytes more.
  EXPECT_EQ(positions_sent(), (std::vector<WPARAM>{25, 50, 75}));
  EXPECT_GE(desktop::window(desktop::control(main_dialog, ID_METER)).invalidations, 3);
}

TEST_F(DuringARun, AHiddenMeterGetsNoPositionButTheStatusLineNamesTheFile) {
  load({stored_random_entry("folder/name.bin", 70000)});
  open_main_dialog();
  const_cast<StubConfig&>(stub_config).total_uncompressed = 70000;
  ASSERT_EQ(extract(), 0);
  EXPECT_TRUE(positions_sent().empty());
  EXPECT_EQ(desktop::window(desktop::control(main_dialog, ID_STATUS)).text, "Unzipping name.bin");
}

TEST_F(DuringARun, PercentagesDoNotOverflowOnLargeTotals) {
  load({stored_random_entry("a.bin", 65536)});
  open_main_dialog();
  // 65536 x 100 fits 32 bits; a total near 4 GiB makes the product need more.
  const_cast<StubConfig&>(stub_config).total_uncompressed = 0xFFFFFFF0u;
  extraction.meter_visible = TRUE;
  extraction.bytes_out_total = 0xF0000000u - 65536;  // as if most had been written
  extraction.bytes_out_reported = extraction.bytes_out_total;
  extraction.files_extracted = 0;
  ASSERT_EQ(extract_archive(), 0);
  EXPECT_EQ(positions_sent(), (std::vector<WPARAM>{93}));
}

// The percentage is worked out without a 64-bit division; it must still be the exact quotient
// of the 64-bit product, cut to 32 bits, at every edge of both operands.
TEST(ProgressPercent, IsTheQuotientOfTheWideProduct) {
  auto wide = [](DWORD done, DWORD total) {
    return static_cast<DWORD>(static_cast<unsigned long long>(done) * 100 / total);
  };
  const DWORD edges[] = {1u,          2u,          3u,          99u,         100u,
                         101u,        65535u,      65536u,      42949672u,   42949673u,
                         0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 123456789u};
  for (DWORD total : edges) {
    EXPECT_EQ(progress_percent(0, total), 0u) << total;
    for (DWORD done : edges) {
      for (DWORD d : {done - 1, done, done + 1}) {
        EXPECT_EQ(progress_percent(d, total), wide(d, total)) << d << " of " << total;
      }
    }
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 100000; i++) {
    DWORD total = rng() >> (rng() % 32);
    DWORD done = rng() >> (rng() % 32);
    if (total == 0) continue;
    ASSERT_EQ(progress_percent(done, total), wide(done, total)) << done << " of " << total;
  }
  EXPECT_EQ(progress_percent(12345, 0), 100u);
}

TEST_F(DuringARun, AClickOnTheDialogOrItsControlsAsksWhetherToAbort) {
  const struct {
    const char* what;
    int answer;
    int result;
  } cases[] = {{"No lets the run go on", IDNO, 0}, {"Yes aborts it", IDYES, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load({stored_random_entry("big.bin", 20000), stored_random_entry("after.bin", 10)});
    open_main_dialog();
    HWND close_button = desktop::control(main_dialog, IDCANCEL);
    desktop::add_step(
        desktop::act("click Close", [&](HWND) { desktop::click(close_button); }).in_pump());
    desktop::expect_box(c.answer, "Abort unzip operation?");
    EXPECT_EQ(extract(), c.result);
    const desktop::Box& box = desktop::boxes().back();
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(box.owner, main_dialog);
    if (c.result == 2) {
      // The partly written file stays; the next entry is never reached.
      EXPECT_EQ(std::filesystem::file_size(out() / "big.bin"), 2048u);
      EXPECT_FALSE(std::filesystem::exists(out() / "after.bin"));
    } else {
      EXPECT_EQ(std::filesystem::file_size(out() / "big.bin"), 20000u);
    }
    // The click was not passed on: the Close button did nothing.
    EXPECT_TRUE(desktop::window(main_dialog).received(WM_COMMAND).empty());
    restart_desktop();
  }
}

TEST_F(DuringARun, InputElsewhereIsDroppedWithoutAQuestion) {
  load({stored_random_entry("big.bin", 20000)});
  open_main_dialog();
  HWND other = desktop::open_window("Button", "elsewhere", WS_VISIBLE | WS_POPUP);
  HWND edit = desktop::control(main_dialog, 106);
  desktop::add_step(desktop::act("input", [&](HWND) {
                      desktop::click(other);
                      desktop::move_mouse(edit);
                      // A character without its release bit is dropped as well.
                      PostMessageA(edit, WM_CHAR, 'x', 1);
                    }).in_pump());
  EXPECT_EQ(extract(), 0) << last_box();
  EXPECT_TRUE(desktop::boxes().empty());
}

// The system puts the arrow back as the mouse moves; the pump shows the wait cursor again.
TEST_F(DuringARun, TheMouseOverTheDialogShowsTheWaitCursor) {
  load({stored_random_entry("big.bin", 20000)});
  open_main_dialog();
  HCURSOR after_move = nullptr;
  desktop::add_step(desktop::act("move", [&](HWND) {
                      SetCursor(arrow_cursor);
                      desktop::move_mouse(desktop::control(main_dialog, 106));
                    }).in_pump());
  desktop::add_step(
      desktop::act("look", [&](HWND) { after_move = desktop::current_cursor(); }).in_pump());
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(after_move, wait_cursor);
  EXPECT_EQ(desktop::current_cursor(), arrow_cursor);  // put back when the run ends
}

TEST_F(DuringARun, AKeyOnAControlAsksToo) {
  const struct {
    const char* what;
    std::function<void(HWND edit)> input;
  } cases[] = {
      {"a key", [](HWND edit) { desktop::press_key(edit, VK_RETURN, '\r'); }},
      // A character whose lParam has bit 31 set, alone in the queue.
      {"a character with bit 31 set",
       [](HWND edit) { PostMessageA(edit, WM_CHAR, 'x', 0x80000001); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load({stored_random_entry("big.bin", 20000)});
    open_main_dialog();
    HWND edit = desktop::control(main_dialog, 106);
    desktop::add_step(desktop::act("input", [&](HWND) { c.input(edit); }).in_pump());
    desktop::expect_box(IDNO, "Abort unzip operation?");
    EXPECT_EQ(extract(), 0);
    restart_desktop();
  }
}

// The meter is brought up to date before the overwrite question is shown, so that it stands
// where the run is while the question waits.
TEST_F(DuringARun, TheMeterIsCurrentWhileTheOverwriteQuestionIsOpen) {
  load({stored_random_entry("first.bin", 40000), stored_random_entry("exists.bin", 10)});
  std::filesystem::create_directories(out());
  std::ofstream(out() / "exists.bin") << "old";
  open_main_dialog();
  const_cast<StubConfig&>(stub_config).total_uncompressed = 100000;
  extraction.meter_visible = TRUE;
  std::vector<WPARAM> at_question;
  int invalidations = 0;
  desktop::add_step(desktop::act("look at the meter", [&](HWND) {
                      at_question = positions_sent();
                      invalidations =
                          desktop::window(desktop::control(main_dialog, ID_METER)).invalidations;
                    }).in_box());
  desktop::expect_box(IDNO, "already exists");
  ASSERT_EQ(extract(), 0) << last_box();
  // 19 full buffers of first.bin, 38,912 bytes, are below the 64 KB of a report of their own.
  EXPECT_EQ(at_question, (std::vector<WPARAM>{38}));
  EXPECT_GE(invalidations, 1);
}

}  // namespace
