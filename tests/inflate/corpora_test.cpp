// Streams made by other people's compressors and hand-crafted by other projects: each decodes to
// the output recorded beside it, or fails with the result its fault calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "extract/extraction_state.h"
#include "inflate/crc32.h"
#include "platform/host/desktop.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/stream_io.h"
#include "tests/support/zlib_helpers.h"

namespace {

namespace fs = std::filesystem;

enum class Wrapper { raw, zlib, gzip };

struct CorpusStream {
  const char* path;      // under the corpora folder
  Wrapper wrapper;       // what is around the raw stream in the file
  const char* expected;  // the expected output; null when too large to keep (see below)
  int result;            // the decoder's result: 0 for a valid stream
  const char* note;      // what the stream exercises, after its manifest
};

#define WUFFS "wuffs/test/data/"
#define ARTIFICIAL WUFFS "artificial-deflate/"
#define DERIVED "derived-deflate/"

// The one valid stream whose output is not kept (4 MB): the manifest gives its size and CRC-32.
const char* const kBigZero = DERIVED "libzip_bigzero_14bit-codes.deflate";
const size_t kBigZeroSize = 4168377;
const uint32_t kBigZeroCrc = 0xAE158154u;

const CorpusStream kStreams[] = {
    // Hand-crafted edge cases, with a bit-by-bit commentary beside each.
    {ARTIFICIAL "backref-crosses-blocks.deflate", Wrapper::raw,
     ARTIFICIAL "backref-crosses-blocks.deflate.decompressed", 0,
     "stored block, then a fixed block whose match reaches back into the stored one"},
    {ARTIFICIAL "degenerate-huffman.deflate", Wrapper::raw,
     ARTIFICIAL "degenerate-huffman.deflate.decompressed", 0,
     "dynamic blocks with a single one-bit distance code and a three-symbol literal code"},
    {ARTIFICIAL "distance-32768.deflate", Wrapper::raw,
     ARTIFICIAL "distance-32768.deflate.decompressed", 0,
     "fixed block with matches at distances 32768 and 32767"},
    {ARTIFICIAL "distance-code-31.deflate", Wrapper::raw,
     ARTIFICIAL "distance-code-31.deflate.decompressed", 1,
     "fixed block using distance code 31, which has no meaning"},
    {ARTIFICIAL "huffman-primlen-9.deflate", Wrapper::raw,
     ARTIFICIAL "huffman-primlen-9.deflate.decompressed", 0,
     "286 literal/length and 30 distance codes, 15-bit codes in both"},
    // Real compressors' output, raw and in zlib and gzip wrappers.
    {WUFFS "romeo.txt.deflate", Wrapper::raw, WUFFS "romeo.txt", 0, "one dynamic block"},
    {WUFFS "romeo.txt.fixed-huff.deflate", Wrapper::raw, WUFFS "romeo.txt", 0,
     "a fixed block, then an empty stored final block"},
    {WUFFS "romeo.txt.gz", Wrapper::gzip, WUFFS "romeo.txt", 0, "one dynamic block"},
    {WUFFS "romeo.txt.zlib", Wrapper::zlib, WUFFS "romeo.txt", 0, "one dynamic block"},
    {WUFFS "midsummer.txt.gz", Wrapper::gzip, WUFFS "midsummer.txt", 0,
     "dynamic block, 11-bit codes, distances to 10152"},
    {WUFFS "midsummer.txt.zlib", Wrapper::zlib, WUFFS "midsummer.txt", 0,
     "dynamic block, 11-bit codes, distances to 10152"},
    {WUFFS "pi.txt.gz", Wrapper::gzip, WUFFS "pi.txt", 0,
     "100003 bytes out of one dynamic block, distances to 32498"},
    {WUFFS "pi.txt.zlib", Wrapper::zlib, WUFFS "pi.txt", 0,
     "100003 bytes out of one dynamic block, distances to 32498"},
    {WUFFS "256.bytes.gz", Wrapper::gzip, WUFFS "256.bytes", 0,
     "a single stored block of all 256 byte values"},
    {WUFFS "DCI-P3-D65.icc.zlib", Wrapper::zlib, WUFFS "DCI-P3-D65.icc", 0,
     "another compressor's dynamic block, then an empty stored final block"},
    // Payloads cut from other projects' archives.
    {DERIVED "libarchive_comment-stored-2_13bit-codes.deflate", Wrapper::raw,
     DERIVED "libarchive_comment-stored-2_13bit-codes.deflate.decompressed", 0,
     "two dynamic blocks, 13-bit codes, distances to 32504"},
    {DERIVED "libarchive_high-compression.deflate", Wrapper::raw,
     DERIVED "libarchive_high-compression.deflate.decompressed", 0,
     "437 bytes to 262304: the window fills and wraps again and again"},
    {kBigZero, Wrapper::raw, nullptr, 0, "10318 bytes to 4 MB, 14-bit codes"},
    {DERIVED "libzip_broken_bitlength-repeat-overrun.deflate", Wrapper::raw, nullptr, 1,
     "a repeat code that runs past the announced number of code lengths"},
    {DERIVED "libzip_broken_deflateok.deflate", Wrapper::raw,
     DERIVED "libzip_broken_deflateok.deflate.decompressed", 0,
     "the same stream unaltered: 12-bit codes, distances to 29700"},
    {DERIVED "libzip_cm-default_large-compressible.deflate", Wrapper::raw,
     DERIVED "libzip_cm-default_large-compressible.deflate.decompressed", 0,
     "24 bytes to 8200: long runs at distance 1"},
    {DERIVED "libzip_cm-default_stored-block.deflate", Wrapper::raw,
     DERIVED "libzip_cm-default_stored-block.deflate.decompressed", 0,
     "a single stored block of 8200 bytes"},
    {DERIVED "libzip_trailing-garbage.deflate", Wrapper::raw,
     DERIVED "libzip_trailing-garbage.deflate.decompressed", 0,
     "a fixed block followed by 16 bytes that are not part of the stream"},
    {DERIVED "libzip_truncated-fixed-block.deflate", Wrapper::raw, nullptr, 1,
     "a fixed block cut off before its end-of-block code"},
    {DERIVED "libzip_truncated-stored-header.deflate", Wrapper::raw, nullptr, 1,
     "a stored block's header with no length after it"},
    {DERIVED "yauzl_codelength-code-oversubscribed.deflate", Wrapper::raw, nullptr, 2,
     "an over-subscribed code-length code"},
    // The manifest's block walker calls this one an over-subscribed literal/length code, but its
    // first byte (0xFD) announces 288 literal/length codes, which is refused before any code is
    // built: result 1, as zlib's "too many length or distance symbols" says too.
    {DERIVED "yauzl_hlit-288.deflate", Wrapper::raw, nullptr, 1,
     "a dynamic header announcing 288 literal/length codes"},
};

// Files beside the streams that are not streams themselves.
const char* const kOtherFiles[] = {
    "wuffs/LICENSE",
    "wuffs/MANIFEST.txt",
    WUFFS "README.md",
    WUFFS "archive.zip",  // archives: the extraction tests read them
    WUFFS "archive.password-is-asdf.zip",
    DERIVED "MANIFEST.txt",
};

std::string corpus_path(const char* relative) {
  return std::string(SFX_CORPORA_DIR) + "/" + relative;
}

struct Unwrapped {
  Bytes stream;          // the raw DEFLATE stream and whatever follows it in the file
  bool has_crc = false;  // a gzip trailer gave the output's CRC-32 and size
  uint32_t crc = 0;
  uint32_t size = 0;
};

uint32_t little_endian_32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Cuts the raw stream out of its wrapper (RFC 1950 for zlib, RFC 1952 for gzip). The trailer
// stays behind the stream, where the decoder must not read into it.
bool unwrap(const Bytes& file, Wrapper wrapper, Unwrapped* out) {
  size_t start = 0;
  if (wrapper == Wrapper::zlib) {
    if (file.size() < 6 || (file[0] & 0x0F) != 8 || (file[0] * 256 + file[1]) % 31 != 0) {
      return false;
    }
    start = (file[1] & 0x20) ? 6 : 2;  // a preset dictionary's identifier
  } else if (wrapper == Wrapper::gzip) {
    if (file.size() < 18 || file[0] != 0x1F || file[1] != 0x8B || file[2] != 8) return false;
    const uint8_t flags = file[3];
    start = 10;
    if (flags & 0x04) start += 2 + (file[start] | file[start + 1] << 8);  // extra field
    for (uint8_t zero_terminated : {0x08, 0x10}) {                        // name, comment
      if (!(flags & zero_terminated)) continue;
      while (start < file.size() && file[start] != 0) start++;
      start++;
    }
    if (flags & 0x02) start += 2;  // header CRC
    if (start + 8 > file.size()) return false;
    out->has_crc = true;
    out->crc = little_endian_32(file, file.size() - 8);
    out->size = little_endian_32(file, file.size() - 4);
  }
  out->stream.assign(file.begin() + static_cast<long>(start), file.end());
  return true;
}

uint32_t our_crc(const Bytes& data) {
  build_crc_table();
  extraction.running_crc = 0xFFFFFFFFu;
  crc_accumulate(data.data(), static_cast<DWORD>(data.size()));
  return ~extraction.running_crc;
}

class Corpora : public DesktopTest, public ::testing::WithParamInterface<CorpusStream> {};

TEST_P(Corpora, DecodesAsRecorded) {
  const CorpusStream& c = GetParam();
  SCOPED_TRACE(c.note);
  std::optional<Bytes> file = read_file(corpus_path(c.path));
  ASSERT_TRUE(file) << c.path << " is missing";
  Unwrapped unwrapped;
  ASSERT_TRUE(unwrap(*file, c.wrapper, &unwrapped)) << "not a wrapper of the kind the table says";
  const Bytes& stream = unwrapped.stream;

  // The table's verdict, checked against zlib's first, so that a wrong row cannot pass.
  ZlibInflated reference = zlib_inflate_raw(stream);
  const bool valid = c.result == 0;
  ASSERT_EQ(reference.complete, valid) << "zlib: " << reference.message;
  Bytes expected;
  if (valid && c.expected) {
    std::optional<Bytes> kept = read_file(corpus_path(c.expected));
    ASSERT_TRUE(kept) << c.expected << " is missing";
    expected = *kept;
    ASSERT_TRUE(reference.output == expected) << "zlib disagrees with " << c.expected;
  } else if (valid) {
    ASSERT_STREQ(c.path, kBigZero);
    expected = reference.output;
    ASSERT_EQ(expected.size(), kBigZeroSize);
    ASSERT_EQ(zlib_crc32(expected), kBigZeroCrc);
  } else if (c.expected) {
    std::optional<Bytes> kept = read_file(corpus_path(c.expected));
    ASSERT_TRUE(kept && kept->empty()) << "an invalid stream's expected output is nothing";
  }
  if (unwrapped.has_crc) {
    // The gzip trailer's CRC-32, another program's, against ours.
    EXPECT_EQ(our_crc(expected), unwrapped.crc);
    EXPECT_EQ(expected.size(), unwrapped.size);
  }
  // Bytes after the final block: a gzip or zlib trailer, or garbage.
  const bool followed = valid && reference.input_used < stream.size();

  ensure_transfer_buffers();
  const size_t blocks_before = desktop::live_blocks();
  {
    SCOPED_TRACE("memory mode");
    // An invalid stream passes nothing on: its window is never emptied before the fault.
    const size_t area = valid ? expected.size() : 65536;
    DecodeRun run = decode_memory_mode(stream, area, 0xA5);
    EXPECT_EQ(run.result, c.result);
    if (valid) {
      EXPECT_TRUE(run.output == expected);
    } else {
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), 0xA5), static_cast<long>(area))
          << "output of a stream that failed";
    }
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "code tables left allocated";
  }
  for (size_t block : {1, 7, 2048}) {
    SCOPED_TRACE("file mode, input blocks of " + std::to_string(block));
    DecodeRun run = decode_file_mode(stream, block);
    EXPECT_EQ(run.result, c.result);
    EXPECT_TRUE(run.output == expected) << "got " << run.output.size() << " of " << expected.size();
    if (valid) {
      EXPECT_LE(run.end_of_input_reports, followed ? 0 : 1);
    }
    if (followed) {
      // It may look one byte ahead, no further: the rest stays in the input for the next reader.
      const size_t taken =
          run.input_bytes_delivered - static_cast<size_t>(std::max(extraction.input_avail, 0));
      EXPECT_GE(taken, reference.input_used);
      EXPECT_LE(taken, reference.input_used + 1);
    }
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "code tables left allocated";
  }
}

std::string stream_name(const ::testing::TestParamInfo<CorpusStream>& info) {
  std::string name = fs::path(info.param.path).filename().string();
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(ThirdParty, Corpora, ::testing::ValuesIn(kStreams), stream_name);

// A file added to the corpora without a row here would otherwise go untested.
TEST(CorporaTable, CoversEveryFile) {
  std::set<std::string> known(std::begin(kOtherFiles), std::end(kOtherFiles));
  for (const CorpusStream& c : kStreams) {
    known.insert(c.path);
    if (c.expected) known.insert(c.expected);
    // Upstream's bit-level description and recipe of a hand-crafted stream.
    known.insert(std::string(c.path) + ".commentary.txt");
    known.insert(std::string(c.path) + ".make-artificial.txt");
  }
  size_t files = 0;
  for (const char* folder : {"wuffs", "derived-deflate"}) {
    for (const auto& entry : fs::recursive_directory_iterator(corpus_path(folder))) {
      if (!entry.is_regular_file()) continue;
      files++;
      std::string relative = fs::relative(entry.path(), SFX_CORPORA_DIR).generic_string();
      EXPECT_TRUE(known.count(relative)) << relative << " is not in the table";
    }
  }
  EXPECT_GT(files, std::size(kStreams));
}

}  // namespace
