// One entry into one file: the stored copy, the output buffer's flushes, the time, the status.
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "extract/extraction_state.h"
#include <cstring>

#include "extract/output.h"
#include "tests/extract/engine_fixture.h"
#include "tests/support/random_bytes.h"

namespace {

// Extracts small archives made for one property each and compares the resulting file, its time,
// the write calls and the progress counters with worked-out values. Most tests walk a table of
// cases and call load() for each, which gives every case an empty output folder. Times are read
// with modified() and compared with utc(), which agree because the fixture runs the program in
// UTC.
class Entries : public EngineTest {
 protected:
  time_t modified(const std::string& relative) {
    // The zeroed struct makes a missing file come out as time 0 instead of a stray value.
    struct stat st {};
    stat((out() / relative).c_str(), &st);
    return st.st_mtime;
  }
};

time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, and timegm reads the fields as UTC whatever
  // TZ says.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

// Output past the declared uncompressed size stops the run as a damaged entry before the excess
// reaches the file; what was written before stays, as for any damaged entry.
TEST_F(Entries, OutputBeyondTheDeclaredSizeStopsBeforeItIsWritten) {
  const Bytes zeros(10 << 20, 0);
  // The size is checked per piece of 2048 bytes, so kept is the whole pieces that fit into the
  // declared size. With 5000 bytes declared as 4999, two pieces make 4096 and the last 904 would
  // reach 5000, so they are held back. With 70000 declared as 69999, 34 pieces make 69632 and the
  // last 368 would go one byte too far. Declared as 10 or 1,000, even the first piece is too much.
  const struct {
    const char* what;
    uint16_t method;
    Bytes data;
    uint32_t declared;
    uintmax_t kept;  // the partial file's size
  } cases[] = {
      {"stored, 100,000 bytes declared as 10", 0, random_bytes(100000, 1), 10, 0},
      {"stored, a third piece beyond the size", 0, random_bytes(5000, 1), 4096, 4096},
      {"stored, the last byte beyond the size", 0, random_bytes(5000, 1), 4999, 4096},
      {"deflated, 10 MB of zeros declared as 1,000", 8, zeros, 1000, 0},
      {"deflated, one byte more than declared", 8, Bytes(zeros.begin(), zeros.begin() + 70000),
       69999, 69632},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipEntry e;
    e.name = "big.bin";
    e.method = c.method;
    e.data = c.data;
    e.uncompressed_size = c.declared;
    // A second, intact entry shows that the damage ends the whole run and not just its own entry.
    ZipEntry after;
    after.name = "after.txt";
    after.data = text_bytes("not reached");
    load({e, after});
    extraction.overwrite_without_prompt = TRUE;
    desktop::expect_box(IDOK, "ZIP damaged: file C:\\out\\big.bin: Bad CRC");
    EXPECT_EQ(extract(), 2);
    EXPECT_EQ(std::filesystem::file_size(out() / "big.bin"), c.kept);
    EXPECT_FALSE(std::filesystem::exists(out() / "after.txt"));
    EXPECT_EQ(desktop::open_files(), 1u);  // the partial file is closed
  }

  // Exactly the declared size is an intact entry.
  ZipEntry exact;
  exact.name = "exact.bin";
  exact.method = 0;
  exact.data = random_bytes(5000, 1);
  load({exact});
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(std::filesystem::file_size(out() / "exact.bin"), 5000u);
}

TEST_F(Entries, OutputIsWrittenInPiecesOf2048Bytes) {
  // The number of writes is the size divided by 2048, rounded up: 6144 bytes are three full
  // buffers, 6145 need a fourth for one byte, and an empty entry writes nothing.
  const struct {
    size_t size;
    int writes;
  } cases[] = {{0, 0}, {1, 1}, {2047, 1}, {2048, 1}, {2049, 2}, {6144, 3}, {6145, 4}};
  for (const auto& c : cases) {
    ZipEntry e;
    e.name = "f" + std::to_string(c.size);
    e.method = 0;
    e.data = random_bytes(c.size, 2);
    load({e});
    // The call count runs on from case to case, so it is taken after load() and only the
    // difference belongs to this extraction.
    int before = desktop::calls_made(desktop::Call::write);
    ASSERT_EQ(extract(), 0) << c.size;
    EXPECT_EQ(desktop::calls_made(desktop::Call::write) - before, c.writes) << c.size;
    EXPECT_EQ(std::filesystem::file_size(out() / e.name), c.size);
  }
}

TEST_F(Entries, OnlyFullBuffersCountTowardsProgress) {
  // The reported count moves on only at the 64 KB mark: 63488 bytes stay below it and leave 0,
  // while 67584 pass it at 65536 and the 33rd buffer then raises the total alone.
  const struct {
    size_t size;
    DWORD counted;
    DWORD reported;
  } cases[] = {
      {65535, 63488, 0},      // 31 full buffers; the last 2047 bytes are not counted
      {67584, 67584, 65536},  // the 32nd of 33 buffers reaches 64 KB
  };
  for (const auto& c : cases) {
    ZipEntry e;
    e.name = "big.bin";
    e.method = 0;
    e.data = random_bytes(c.size, 3);
    load({e});
    ASSERT_EQ(extract(), 0);
    EXPECT_EQ(extraction.bytes_out_total, c.counted) << c.size;
    EXPECT_EQ(extraction.bytes_out_reported, c.reported) << c.size;
  }
}

TEST_F(Entries, TimesAreClampedFieldByField) {
  // Dates pack the year since 1980 from bit 9, the month from bit 5 and the day below; times pack
  // hours from bit 11, minutes from bit 5 and half seconds below. So 45 is 2025, and a seconds
  // field of 31, meaning 62, is held at 29 and gives 58. A field out of range is moved to its
  // nearest limit without carrying into the next: hour 24 becomes 23 on the same day, and month 13
  // becomes December of the same year.
  const struct {
    uint16_t time, date;
    time_t expected;
  } cases[] = {
      // hours 24, minutes 60, seconds/2 31 on 2025-04-12
      {(24 << 11) | (60 << 5) | 31, (45 << 9) | (4 << 5) | 12, utc(2025, 4, 12, 23, 59, 58)},
      // day 0, month 0
      {(10 << 11) | (30 << 5) | 5, (45 << 9) | (0 << 5) | 0, utc(2025, 1, 1, 10, 30, 10)},
      // month 13
      {0, (20 << 9) | (13 << 5) | 9, utc(2000, 12, 9, 0, 0, 0)},
      // an ordinary time, kept
      {(13 << 11) | (17 << 5) | 1, (45 << 9) | (4 << 5) | 12, utc(2025, 4, 12, 13, 17, 2)},
  };
  for (const auto& c : cases) {
    ZipEntry e;
    e.name = "timed.txt";
    e.data = text_bytes("t");
    e.time = c.time;
    e.date = c.date;
    load({e});
    extraction.overwrite_without_prompt = TRUE;
    ASSERT_EQ(extract(), 0) << last_box();
    EXPECT_EQ(modified("timed.txt"), c.expected) << c.time << " " << c.date;
  }
}

// A date the clamps let through but that does not exist (31 February) sets no time at all: the
// file keeps the time it was written at, not what an earlier entry or stray memory left behind.
TEST_F(Entries, ADateThatDoesNotExistLeavesTheWrittenTime) {
  ZipEntry earlier;
  earlier.name = "earlier.txt";
  earlier.data = text_bytes("timed");
  ZipEntry impossible = earlier;
  impossible.name = "impossible.txt";
  // Day 31 and month 2 each lie within their own range, so only the combination is impossible.
  impossible.date = (45 << 9) | (2 << 5) | 31;
  load({earlier, impossible});
  time_t before = time(nullptr);
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(modified("earlier.txt"), utc(2025, 4, 12, 13, 17, 2));
  time_t written = modified("impossible.txt");
  // The two seconds on either side allow for a file clock that differs slightly from time().
  EXPECT_GE(written, before - 2);
  EXPECT_LE(written, time(nullptr) + 2);
}

TEST_F(Entries, AnEmptyEntryIsAnEmptyFileWithItsTimeWhateverItsMethod) {
  ZipEntry e;
  e.name = "nothing";
  e.method = 99;  // never looked at without data
  e.compressed = Bytes{};
  // 8 << 11 is 08:00:00, and year field 30 with month 6 and day 15 is 15 June 2010.
  e.time = (8 << 11);
  e.date = (30 << 9) | (6 << 5) | 15;
  load({e});
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(std::filesystem::file_size(out() / "nothing"), 0u);
  EXPECT_EQ(modified("nothing"), utc(2010, 6, 15, 8, 0, 0));
}

TEST_F(Entries, WriteFailuresNameTheFileAndKeepThePart) {
  ZipEntry e;
  e.name = "full.bin";
  e.method = 0;
  e.data = random_bytes(10000, 4);
  load({e});
  extraction.overwrite_without_prompt = TRUE;
  // The first 2048 bytes fit and the second piece finds only 952 left, which are still written
  // before the error is reported.
  desktop::set_disk_space(3000);
  desktop::expect_box(IDOK, "Error writing to C:\\out\\full.bin.  Possible cause: disk full.");
  EXPECT_EQ(extract(), 2);
  EXPECT_EQ(std::filesystem::file_size(out() / "full.bin"), 2048u + 952u);
  EXPECT_EQ(desktop::open_files(), 1u);  // closed by the run's abort point

  // Without the small disk, the next error can come only from the write made to fail. The archive
  // is not loaded again, so full.bin from the run before is still there and overwriting without a
  // prompt keeps the question away.
  desktop::set_disk_space(-1);
  desktop::fail_call(desktop::Call::write, 1);
  desktop::expect_box(IDOK, "Error writing to");
  EXPECT_EQ(extract(), 2);

  desktop::fail_call(desktop::Call::open, 1);
  desktop::expect_box(IDOK, "Can't create output file: C:\\out\\full.bin");
  EXPECT_EQ(extract(), 2);
}

TEST_F(Entries, TheStatusTextNamesTheFilePart) {
  char text[STATUS_TEXT_SIZE];
  std::strcpy(extraction.display_path, "C:\\out\\folder\\name.txt");
  // The type is spelled out because a bare {} would fit both overloads of load(). The display path
  // set above has to survive this call.
  load(std::vector<ZipEntry>{});
  format_unzip_status(text);
  EXPECT_STREQ(text, "Unzipping name.txt");
  // "Unzipping " adds 10 characters to the 200 of the name, so the buffer must hold 211 with the
  // terminator.
  std::string longest = "C:\\out\\" + std::string(200, 'n');
  std::strcpy(extraction.display_path, longest.c_str());
  format_unzip_status(text);
  EXPECT_EQ(std::string(text), "Unzipping " + std::string(200, 'n'));
}

}  // namespace

namespace {

TEST_F(Entries, AFailedWriteInsideTheDecoderLeavesNoTablesBehind) {
  ZipEntry deflated;
  deflated.name = "text.txt";
  for (int i = 0; i < 4000; i++)
    deflated.data.push_back(static_cast<uint8_t>("abcdefghij\n"[i % 11]));
  // The run of z brings the output to 200000 bytes, twice the disk space set below, so the write
  // fails at the 49th buffer, after 98304 bytes, while the decoder is still at work.
  deflated.data.resize(200000, 'z');
  load({deflated});
  // Counted after load(), so that the blocks the prepared program holds anyway appear on both
  // sides of the comparison.
  size_t blocks = desktop::live_blocks();
  desktop::set_disk_space(100000);
  desktop::expect_box(IDOK, "Possible cause: disk full.");
  EXPECT_EQ(extract(), 2);
  EXPECT_EQ(desktop::live_blocks(), blocks);
}

}  // namespace
