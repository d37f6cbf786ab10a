// The texts of the progress line and of -v's entry lines: what each part says, and which parts a
// narrow terminal leaves out.
#include <gtest/gtest.h>

#include <cstdio>

#include "builder/entry_listing.h"
#include "builder/progress_line.h"
#include "builder/verbosity.h"

namespace {

// Compares progress lines and entry listings, character for character, with tables of worked
// cases. The progress test varies one set of figures and the width given to progress_text; the
// listing test checks the wording of an entry's saving and size. The last test needs what
// list_added prints, so a helper sets the verbosity, captures stdout and puts the level back to
// normal.
TEST(ProgressText, EachPartSaysItsFigureAndTheLeastImportantGoFirst) {
  ProgressFigures building;
  building.doing = "building";
  building.bytes = 104'200'000;
  building.total_bytes = 279'400'000;
  building.files = 2130;
  building.total_files = 6310;
  building.bytes_per_second = 41'300'000;
  // A fraction of a second counts as a whole one: 3.2 is shown as "4 s left".
  building.seconds_left = 3.2;
  // Takes the figures by value, so a row changes its own copy and the base stays the same for the
  // next row.
  const auto with = [](ProgressFigures f, auto change) {
    change(f);
    return f;
  };
  const struct {
    const char* label;
    ProgressFigures figures;
    // The full line has 75 characters and fits in 79. At 70 the rate goes, leaving 64; at 50 the
    // files too, leaving 42; at 30 the sizes, leaving 23; at 20 the time, leaving 13. At 10 even
    // that is cut.
    size_t width;
    std::string text;
  } cases[] = {
      {"all of it", building, 79,
       "building  37%  104.2 of 279.4 MB  2,130 of 6,310 files  41.3 MB/s  4 s left"},
      {"no room for the rate", building, 70,
       "building  37%  104.2 of 279.4 MB  2,130 of 6,310 files  4 s left"},
      {"nor for the files", building, 50, "building  37%  104.2 of 279.4 MB  4 s left"},
      {"nor for the sizes", building, 30, "building  37%  4 s left"},
      {"nor for the time left", building, 20, "building  37%"},
      {"cut where nothing else is left", building, 10, "building  "},
      {"no rate yet: no time left either",
       with(building,
            [](ProgressFigures& f) {
              // A negative value means not known and drops the part; zero is a real figure, as "0
              // s left" further down shows.
              f.bytes_per_second = -1;
              f.seconds_left = -1;
            }),
       79, "building  37%  104.2 of 279.4 MB  2,130 of 6,310 files"},
      {"nothing done yet",
       with(building,
            [](ProgressFigures& f) {
              f.bytes = f.files = 0;
              f.bytes_per_second = f.seconds_left = -1;
            }),
       79, "building   0%  0.0 of 279.4 MB  0 of 6,310 files"},
      {"kilobytes, one file",
       with(building,
            [](ProgressFigures& f) {
              // The total picks the unit for both sizes, so 512 bytes read 0.5 beside 800.0 KB,
              // while the rate picks its own.
              f.bytes = 512;
              f.total_bytes = 800'000;
              f.files = 0;
              f.total_files = 1;
              f.bytes_per_second = 1500;
              f.seconds_left = 61;
            }),
       79, "building   0%  0.5 of 800.0 KB  0 of 1 file  1.5 KB/s  1 min 1 s left"},
      {"a total just short of a megabyte is one",
       with(building,
            [](ProgressFigures& f) {
              f.bytes = 512;
              // In kilobytes this would round to 1000.0, so the unit moves up to MB and the 512
              // bytes done become 0.0.
              f.total_bytes = 999'999;
              f.bytes_per_second = f.seconds_left = -1;
            }),
       79, "building   0%  0.0 of 1.0 MB  2,130 of 6,310 files"},
      {"gigabytes, hours left",
       with(building,
            [](ProgressFigures& f) {
              // 1.3 of 12 is 10.8%, shown as 10%: the percentage is cut, not rounded.
              f.bytes = 1'300'000'000;
              f.total_bytes = 12'000'000'000;
              f.bytes_per_second = 2'500'000'000;
              // From an hour on the seconds are left out, so the 7 does not show.
              f.seconds_left = 3 * 3600 + 25 * 60 + 7;
            }),
       79, "building  10%  1.3 of 12.0 GB  2,130 of 6,310 files  2.5 GB/s  3 h 25 min left"},
      {"more done than the total said: shown as the total",
       with(building,
            [](ProgressFigures& f) {
              f.bytes = 300'000'000;
              f.files = 7000;
              f.seconds_left = 0;
            }),
       79, "building 100%  279.4 of 279.4 MB  6,310 of 6,310 files  41.3 MB/s  0 s left"},
      {"no total of bytes: the files give the percentage",
       with(building,
            [](ProgressFigures& f) {
              f.bytes = 0;
              f.total_bytes = 0;
              f.bytes_per_second = f.seconds_left = -1;
            }),
       79, "building  33%  0.0 KB  2,130 of 6,310 files"},
      {"no totals at all",
       with(building,
            [](ProgressFigures& f) {
              f.total_bytes = f.total_files = 0;
              f.files = 1;
              f.seconds_left = -1;
            }),
       79, "building  104.2 MB  1 file  41.3 MB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = progress_text(c.figures, c.width);
    EXPECT_EQ(text, c.text);
    EXPECT_LE(text.size(), c.width);
  }
}

TEST(EntryListing, PackingAndSizesAsTheVerboseLinesShowThem) {
  // The saving is rounded to the nearest percent, unlike the progress percentage: 995 of 1000
  // saves 0.5% and shows 1%, 996 saves 0.4% and shows 0%.
  const struct {
    uint64_t plain, packed;
    bool deflated;
    std::string packing, detail;
  } cases[] = {
      {1000, 370, true, "deflated 63%", " (1,000 bytes, deflated 63%)"},
      {1000, 995, true, "deflated 1%", " (1,000 bytes, deflated 1%)"},
      {1000, 996, true, "deflated 0%", " (1,000 bytes, deflated 0%)"},
      {1000, 4, true, "deflated 100%", " (1,000 bytes, deflated 100%)"},
      // Nothing to divide by, and data that came out larger: no saving.
      {0, 0, false, "stored 0%", " (0 bytes, stored 0%)"},
      {0, 2, true, "deflated 0%", " (0 bytes, deflated 0%)"},
      {10, 15, true, "deflated 0%", " (10 bytes, deflated 0%)"},
      {1, 1, false, "stored 0%", " (1 byte, stored 0%)"},
      // Past 32 bits, as the counts of a large file go.
      {5'000'000'000, 1'000'000'000, true, "deflated 80%", " (5,000,000,000 bytes, deflated 80%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(packing_text(c.plain, c.packed, c.deflated), c.packing);
    EXPECT_EQ(entry_detail(c.plain, c.packed, c.deflated), c.detail);
  }
}

std::string added_line(Verbosity level, const std::string& name) {
  set_verbosity(level);
  testing::internal::CaptureStdout();
  list_added(name, 1000, 370, true);
  std::fflush(stdout);
  // The level outlives the call, so without this a verbose run would carry over into later tests.
  set_verbosity(Verbosity::normal);
  return testing::internal::GetCapturedStdout();
}

TEST(EntryListing, AnAddedEntryIsListedOnlyWhenVerboseWithItsNameEscaped) {
  // The line break in the name comes out as a backslash and an n, which keeps the entry on one
  // line.
  EXPECT_EQ(added_line(Verbosity::verbose, "sub/a\nb.txt"),
            "  adding: sub/a\\nb.txt (deflated 63%)\n");
  EXPECT_EQ(added_line(Verbosity::normal, "a.txt"), "");
  EXPECT_EQ(added_line(Verbosity::quiet, "a.txt"), "");
}

}  // namespace
