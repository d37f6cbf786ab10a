// The decoder against zlib's compressor: every level and strategy, real and made-up data, both
// modes, input in blocks of several sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "extract/extraction_state.h"
#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/stream_io.h"
#include "tests/support/zlib_helpers.h"
#include "tests/support/random_bytes.h"

namespace {

// Large files are cut down so that the whole table keeps to a few seconds.
const size_t kFilePrefix = 128 * 1024;

// Text-like: a small alphabet with the odd outlier, so that every block gets a dynamic code
// with short and long codes alike.
Bytes text_like(size_t n) {
  std::mt19937 rng(1);
  Bytes b(n);
  for (auto& x : b) {
    x = static_cast<uint8_t>("abcdefgh   \n"[rng() % 12] + (rng() % 50 == 0 ? rng() % 100 : 0));
  }
  return b;
}

// Runs of every length from 1 to a few thousand, short ones most often: distance-1 matches of
// all lengths, and runs that end in the middle of a match.
Bytes runs() {
  std::mt19937 rng(2);
  Bytes b;
  while (b.size() < 120000) {
    size_t length = 1 + (rng() % 8 == 0 ? rng() % 3000 : rng() % 12);
    b.insert(b.end(), length, static_cast<uint8_t>("xyz\0\xff"[rng() % 5]));
  }
  return b;
}

// A random block over and over. With a period of 32768 nothing is in zlib's reach and literals
// run across the window's end; with 32506, the farthest zlib looks back, the data is long matches
// whose source and destination straddle the window's end again and again.
Bytes repeated(size_t period) {
  Bytes unit = random_bytes(period, static_cast<uint32_t>(period));
  Bytes b;
  for (int i = 0; i < 4; i++) b.insert(b.end(), unit.begin(), unit.end());
  return b;
}

struct DataSource {
  const char* name;
  const char* path;  // a file found on every Debian system, or null for made-up data
  Bytes (*make)();
};

const DataSource kSources[] = {
    {"gpl3_text", "/usr/share/common-licenses/GPL-3", nullptr},
    {"apache_text", "/usr/share/common-licenses/Apache-2.0", nullptr},
    {"passwd_text", "/etc/passwd", nullptr},
    {"services_text", "/etc/services", nullptr},
    {"ls_binary", "/usr/bin/ls", nullptr},
    {"random", nullptr, [] { return random_bytes(100000, 9); }},
    {"text", nullptr, [] { return text_like(80000); }},
    {"runs", nullptr, runs},
    {"zeros", nullptr, [] { return Bytes(100000, 0); }},
    {"period_32768", nullptr, [] { return repeated(32768); }},
    {"period_32506", nullptr, [] { return repeated(32506); }},
    // Lengths at the edges of the 2048-byte output buffer and of the 32 KB window.
    {"empty", nullptr, [] { return Bytes(); }},
    {"one_byte", nullptr, [] { return Bytes(1, 'A'); }},
    {"text_2047", nullptr, [] { return text_like(2047); }},
    {"text_2048", nullptr, [] { return text_like(2048); }},
    {"text_2049", nullptr, [] { return text_like(2049); }},
    {"text_32767", nullptr, [] { return text_like(32767); }},
    {"text_32768", nullptr, [] { return text_like(32768); }},
    {"text_32769", nullptr, [] { return text_like(32769); }},
    {"random_65536", nullptr, [] { return random_bytes(65536, 4); }},
};

struct Compression {
  const char* name;
  int level;
  int strategy;
};

const Compression kCompressions[] = {
    {"level0", 0, Z_DEFAULT_STRATEGY},
    {"level1", 1, Z_DEFAULT_STRATEGY},
    {"level2", 2, Z_DEFAULT_STRATEGY},
    {"level3", 3, Z_DEFAULT_STRATEGY},
    {"level4", 4, Z_DEFAULT_STRATEGY},
    {"level5", 5, Z_DEFAULT_STRATEGY},
    {"level6", 6, Z_DEFAULT_STRATEGY},
    {"level7", 7, Z_DEFAULT_STRATEGY},
    {"level8", 8, Z_DEFAULT_STRATEGY},
    {"level9", 9, Z_DEFAULT_STRATEGY},
    {"filtered", 6, Z_FILTERED},
    {"huffman_only", 6, Z_HUFFMAN_ONLY},
    {"rle", 6, Z_RLE},
    {"fixed", 6, Z_FIXED},
    {"fixed_level1", 1, Z_FIXED},
};

// Each source is read or made once and shared by all the compressions.
const std::optional<Bytes>& source_data(const DataSource& source) {
  static std::map<std::string, std::optional<Bytes>> cache;
  auto found = cache.find(source.name);
  if (found != cache.end()) return found->second;
  std::optional<Bytes> data;
  if (source.path) {
    data = read_file(source.path);
    if (data && data->size() > kFilePrefix) data->resize(kFilePrefix);
  } else {
    data = source.make();
  }
  return cache.emplace(source.name, std::move(data)).first->second;
}

// Input the decoder took: what the source delivered less what is left in the current block,
// where the reader of the next record would go on.
size_t bytes_taken(const DecodeRun& run) {
  return run.input_bytes_delivered - static_cast<size_t>(std::max(extraction.input_avail, 0));
}

using Param = std::tuple<size_t, size_t>;  // indices into kSources and kCompressions

class ZlibReference : public DesktopTest, public ::testing::WithParamInterface<Param> {};

TEST_P(ZlibReference, DecodesToTheOriginal) {
  const DataSource& source = kSources[std::get<0>(GetParam())];
  const Compression& compression = kCompressions[std::get<1>(GetParam())];
  const std::optional<Bytes>& found = source_data(source);
  if (!found) GTEST_SKIP() << source.path << " is not on this machine";
  const Bytes& data = *found;
  const Bytes stream = zlib_deflate_raw(data, compression.level, compression.strategy);
  ASSERT_FALSE(stream.empty());

  ensure_transfer_buffers();
  const size_t blocks_before = desktop::live_blocks();

  {
    SCOPED_TRACE("memory mode, area of exactly the output size");
    DecodeRun run = decode_memory_mode(stream, data.size());
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.output == data);
    EXPECT_LE(run.end_of_input_reports, 1);
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "code tables left allocated";
  }
  {
    SCOPED_TRACE("memory mode, larger area");
    const size_t spare = 100;
    DecodeRun run = decode_memory_mode(stream, data.size() + spare, 0xA5);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), run.output.begin()));
    EXPECT_EQ(std::count(run.output.begin() + data.size(), run.output.end(), 0xA5),
              static_cast<long>(spare))
        << "written past the output";
  }
  // At the end of an entry's data the input simply ends; in an archive that has more, the next
  // record follows, which the decoder may look one byte into but must not run on into.
  const Bytes followed = [&] {
    Bytes b = stream;
    b.insert(b.end(), {'P', 'K', 3, 4, 0x14, 0, 0, 0});
    return b;
  }();
  const struct {
    size_t block;
    bool next_record;
  } kFileRuns[] = {{1, true}, {7, false}, {2048, false}, {2048, true}};
  for (const auto& mode : kFileRuns) {
    SCOPED_TRACE("file mode, input blocks of " + std::to_string(mode.block) +
                 (mode.next_record ? ", a record after the stream" : ""));
    DecodeRun run = decode_file_mode(mode.next_record ? followed : stream, mode.block);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.output == data) << "got " << run.output.size() << " of " << data.size();
    if (mode.next_record) {
      EXPECT_EQ(run.end_of_input_reports, 0);
      EXPECT_GE(bytes_taken(run), stream.size());
      EXPECT_LE(bytes_taken(run), stream.size() + 1);
    } else {
      EXPECT_LE(run.end_of_input_reports, 1);
    }
    EXPECT_EQ(run.flushes.size(), data.size() / 2048);
    EXPECT_EQ(std::count(run.flushes.begin(), run.flushes.end(), 2048u),
              static_cast<long>(run.flushes.size()))
        << "a flushed buffer that is not full";
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "code tables left allocated";
  }
}

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  return std::string(kSources[std::get<0>(info.param)].name) + "_" +
         kCompressions[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, ZlibReference,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kSources)),
                                            ::testing::Range<size_t>(0, std::size(kCompressions))),
                         param_name);

}  // namespace
