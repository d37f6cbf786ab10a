// When the meter takes the status line's place: at once for a large or spanned archive, else at
// the first timer tick with the dialog in front, and only while less than a third is written.
#include <fstream>
#include <string>

#include "extract/extraction_state.h"
#include "startup/stub_config_block.h"
#include "tests/ui/ui_fixture.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

class MeterTimer : public UiTest {
 protected:
  // An archive whose end record lies at `end_record_offset` in the program file.
  void install_with_end_record_at(const std::vector<ZipEntry>& entries,
                                  uint32_t end_record_offset) {
    // The header folder has 6 characters and the other four strings are empty, so this comes to 6
    // + 5 = 11 bytes.
    const size_t header_bytes = std::string("C:\\out").size() + 5;  // five strings, five NULs
    // The offset from make_zip counts from the start of the archive. In the file, stub, header
    // strings and archive follow one another, so the stub size is whatever the wanted offset
    // leaves after the other two.
    size_t end_in_archive = make_zip(entries).end_offset;
    install_archive(entries, 0, "C:\\out", end_record_offset - header_bytes - end_in_archive);
    // A failed ASSERT only returns from this helper and the calling test goes on. The check
    // catches a change in the header layout that would make the arithmetic above miss the limit.
    ASSERT_EQ(stub_config.end_record_offset, end_record_offset);
  }

  static bool meter_timer_running() {
    for (const desktop::Timer& t : desktop::timers()) {
      // The delay has to match as well, so a timer set with another interval does not count as the
      // meter's.
      if (t.window == main_dialog && t.id == METER_TIMER && t.elapse == METER_TIMER_DELAY)
        return true;
    }
    return false;
  }

  static bool visible(int id) { return IsWindowVisible(GetDlgItem(main_dialog, id)) != 0; }
};

TEST_F(MeterTimer, LargeOrSpannedArchivesShowTheMeterAtOnce) {
  // The first two offsets are one byte apart, 524287 and 524288, which pins the limit exactly. The
  // other two cases stay below it, so there the meter can only come from the spanned mark or the
  // failed timer.
  const struct {
    const char* name;
    uint32_t end_record_offset;
    bool spanned;
    bool timer_fails;
    bool meter_at_once;
  } cases[] = {
      {"small", 0x7FFFF, false, false, false},
      {"large", 0x80000, false, false, true},
      {"small but spanned", 0x7FFFF, true, false, true},
      {"small, no timer to be had", 0x7FFFF, false, true, true},
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_with_end_record_at({stored_random_entry("a.bin", 8192)}, c.end_record_offset);
    desktop::add_step(desktop::act("Unzip", [&](HWND dialog) {
      // Marked as spanned only now, so that start-up and the walk treat it as one file.
      if (c.spanned) const_cast<StubConfig&>(stub_config).options |= OPT_SPANNED;
      // Armed right before the click, so the first timer asked for after it is the one that fails.
      if (c.timer_fails) desktop::fail_call(desktop::Call::timer, 1);
      desktop::click(GetDlgItem(dialog, ID_UNZIP));
    }));
    // Runs while the extraction pumps messages. As an ordinary step it would not look at the
    // dialog in the middle of the run.
    desktop::add_step(desktop::act("look at the first block", [&](HWND) {
                        EXPECT_EQ(visible(ID_METER), c.meter_at_once) << c.name;
                        EXPECT_EQ(visible(ID_STATUS), !c.meter_at_once) << c.name;
                        EXPECT_EQ(extraction.meter_visible, c.meter_at_once) << c.name;
                        EXPECT_EQ(meter_timer_running(), !c.meter_at_once && !c.timer_fails)
                            << c.name;
                      }).in_pump());
    desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
    desktop::add_step(desktop::act("look after the run", [&](HWND) {
      EXPECT_FALSE(visible(ID_METER)) << c.name;
      EXPECT_TRUE(visible(ID_STATUS)) << c.name;
      EXPECT_FALSE(meter_timer_running()) << c.name;
    }));
    desktop::add_step(press_close());
    EXPECT_EQ(run_program(), EXIT_DONE) << c.name;
    // The control's record outlives the dialog, so its messages can still be read after the
    // program has ended. The last position must be 100 even in the small case, where the meter was
    // not up at the first block.
    std::vector<desktop::Message> positions = control(ID_METER).received(METER_SETPOS);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back().wparam, 100u) << c.name;
  }
}

TEST_F(MeterTimer, TheFirstTickShowsTheMeterOnlyBeforeAThirdIsWritten) {
  // Blocks are 2048 bytes, so the tick comes after three blocks (6144) or four (8192). Exactly a
  // third is no longer less than a third, hence false for the second.
  const struct {
    DWORD written_at_tick;
    bool shown;
  } cases[] = {
      {6144, true}, {8192, false},  // a third of 24576
  };
  for (const auto& c : cases) {
    restart_desktop();
    install_archive({stored_random_entry("a.bin", 24576)});
    bool ticked = false;
    desktop::watch_message_pump([&] {
      // The total grows by whole blocks, so it does hit the wanted value exactly. The flag keeps
      // the clock from being advanced again if messages are pumped twice at the same total.
      if (!ticked && extraction.extracting && extraction.bytes_out_total == c.written_at_tick) {
        ticked = true;
        desktop::advance_clock(METER_TIMER_DELAY);
      }
    });
    desktop::add_step(press_unzip());
    desktop::expect_box(IDOK, "1 file(s) unzipped successfully");
    desktop::add_step(desktop::act("look after the run", [&](HWND) {
      // The status line is back in either case, with the result.
      EXPECT_TRUE(visible(ID_STATUS));
      EXPECT_FALSE(visible(ID_METER));
      EXPECT_FALSE(meter_timer_running());
    }));
    desktop::add_step(press_close());
    run_program();
    // Without this the second case would also pass when the tick never came.
    EXPECT_TRUE(ticked);
    // The meter is hidden after the run in both cases, so only its message history tells them
    // apart.
    EXPECT_EQ(was_shown(ID_METER), c.shown) << c.written_at_tick;
    EXPECT_EQ(control_text(ID_STATUS), "1 file(s) unzipped successfully");
  }
}

TEST_F(MeterTimer, ATickWhileABoxIsUpIsIgnoredAndTheTimerKeepsRunning) {
  // The second entry is large enough that, once the question is answered and the 3 bytes of a.txt
  // are written, less than a third of the 24579 bytes is out at the next tick.
  install_archive({text_entry("a.txt", "new"), stored_random_entry("b.bin", 24576)});
  std::filesystem::create_directories(out());
  // The temporary stream closes at the end of the statement, so the old file is complete before
  // the program meets it.
  std::ofstream(out() / "a.txt") << "old";
  desktop::add_step(press_unzip());
  desktop::add_step(desktop::wait(METER_TIMER_DELAY).in_box());
  desktop::add_step(desktop::act("look while the question is up", [&](HWND) {
                      EXPECT_FALSE(visible(ID_METER));
                      EXPECT_TRUE(meter_timer_running());
                    }).in_box());
  desktop::expect_box(IDYES, "already exists");
  // The tick under the box was used up without effect, so a whole further delay has to pass before
  // the timer fires again.
  desktop::add_step(desktop::wait(METER_TIMER_DELAY).in_pump());
  desktop::add_step(desktop::act("look after the next tick", [&](HWND) {
                      EXPECT_TRUE(visible(ID_METER));
                      EXPECT_FALSE(visible(ID_STATUS));
                      EXPECT_FALSE(meter_timer_running());
                    }).in_pump());
  desktop::expect_box(IDOK, "2 file(s) unzipped successfully");
  desktop::add_step(press_close());
  EXPECT_EQ(run_program(), EXIT_DONE);
  EXPECT_EQ(read_file(out() / "a.txt"), "new");
}

}  // namespace
