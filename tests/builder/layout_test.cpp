// The file a build produces, field by field: section, headers, configuration block, CRC.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "builder/self_extractor.h"
#include "builder/tool_error.h"
#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// PE32 positions, written out here rather than taken from the builder.
struct Pe {
  // Held by reference, so edits to the bytes show in the next call; the bytes must outlive the Pe.
  const Bytes& f;
  uint32_t pe() const { return get32(&f[60]); }
  uint32_t opt() const { return pe() + 24; }
  uint16_t sections() const { return get16(&f[pe() + 6]); }
  // Takes the optional header's length from the file header, so the table is found even if that
  // length is not the usual 224.
  uint32_t table() const { return opt() + get16(&f[pe() + 20]); }
  uint32_t opt32(uint32_t at) const { return get32(&f[opt() + at]); }
  const uint8_t* section(unsigned i) const { return &f[table() + 40 * i]; }
};

size_t marker_at(const Bytes& f) {
  const void* hit = memmem(f.data(), f.size(), STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  // 0 stands for not found.
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - f.data()) : 0;
}

Bytes small_zip() {
  FixtureArchive a;
  a.entries = {stored_entry("a.txt", "alpha\n"), deflated_entry("b/c.txt", std::string(3000, 'c'))};
  return make_zip(a);
}

BuiltSelfExtractor build(StubCrc crc = StubCrc::whole_stub) {
  BuildSettings s;
  s.header.folder = "C:\\Target";
  s.header.info = "information";
  s.crc = crc;
  return make_self_extractor(built_stub(), small_zip(), s);
}

// CRC of f[from, to) with the 4 bytes at file offset zeroed cleared in a copy, as the CRC field
// cannot cover its own value. Needs from <= zeroed and zeroed + 4 <= to.
uint32_t crc_over(const Bytes& f, size_t from, size_t to, size_t zeroed) {
  Bytes copy(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(to));
  std::memset(&copy[zeroed - from], 0, 4);
  return static_cast<uint32_t>(crc32(0, copy.data(), static_cast<uInt>(copy.size())));
}

TEST(Layout, SectionAppendedAndCoveredByTheHeaders) {
  const Bytes& stub = built_stub();
  const BuiltSelfExtractor b = build();
  const Pe before{stub}, after{b.file};
  const unsigned n = before.sections();
  ASSERT_EQ(after.sections(), n + 1);

  const uint8_t* s = after.section(n);
  // The name fills its 8-byte field without a closing NUL, so the length has to be given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), 8), SFX_SECTION_NAME);
  const uint32_t vsize = get32(s + 8), va = get32(s + 12), raw = get32(s + 16), ptr = get32(s + 20);
  EXPECT_EQ(ptr, stub.size());
  // The section's raw data starts at the old end of the stub and runs to the end of the file, so
  // nothing lies behind the last section; 64 bits keep the sum from wrapping.
  EXPECT_EQ(uint64_t{ptr} + raw, b.file.size());
  EXPECT_EQ(b.file.size() % SFX_FILE_ALIGNMENT, 0u);
  EXPECT_EQ(get32(s + 36), uint32_t{SFX_SECTION_CHARACTERISTICS});

  const uint32_t alignment = before.opt32(32);
  uint32_t next_va = 0;
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t* t = before.section(i);
    const uint32_t extent = std::max(get32(t + 8), get32(t + 16));
    // Rounds the end of the section up to the alignment: with address 0x1000, extent 0x1234 and
    // alignment 0x1000 the sum 0x3233 becomes 0x3000, the first free address. The maximum makes
    // the result independent of the order of the headers.
    next_va = std::max(next_va, (get32(t + 12) + extent + alignment - 1) / alignment * alignment);
  }
  EXPECT_EQ(va, next_va);
  EXPECT_EQ(vsize, (raw + alignment - 1) / alignment * alignment);
  EXPECT_EQ(after.opt32(56), va + vsize) << "SizeOfImage";
  EXPECT_EQ(after.opt32(8), before.opt32(8) + raw) << "SizeOfInitializedData";
  EXPECT_EQ(after.opt32(16), before.opt32(16)) << "entry point";
  // Nothing of the stub moves or changes but its headers and its configuration block.
  const size_t block = marker_at(stub);
  // Starts behind the new section header, since the headers before that point may differ from the
  // stub.
  for (size_t i = after.table() + 40 * (n + 1); i < stub.size(); ++i) {
    const bool in_block = i >= block && i < block + CONFIG_SIZE;
    if (!in_block) {
      ASSERT_EQ(b.file[i], stub[i]) << "byte " << i;
    }
  }
}

TEST(Layout, ConfigurationBlockDescribesTheFile) {
  const BuiltSelfExtractor b = build();
  const StubView v = view_like_stub(b.file);
  static const char strings[] = "C:\\Target\0\0\0\0information";  // and the literal's NUL
  // 9 characters, 4 NULs, 11 characters and the closing NUL make 25 bytes, so archive_start has to
  // lie 25 past header_offset.
  const Bytes header(strings, strings + sizeof strings);
  EXPECT_EQ(v.header_offset, built_stub().size());
  EXPECT_EQ(v.archive_start, v.header_offset + header.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), b.file.begin() + v.header_offset));
  EXPECT_EQ(get32(&b.file[v.end_record]), 0x06054B50u);
  // 6 bytes of a.txt plus 3000 of b/c.txt.
  EXPECT_EQ(v.total_uncompressed, 3006u);
  EXPECT_EQ(v.options, 0u);
  EXPECT_EQ(v.completion_mark, 0xFFFF);
  EXPECT_EQ(v.entry_point, Pe{b.file}.opt32(16));
  const uint8_t* block = &b.file[v.block_at];
  EXPECT_EQ(get32(block + CONFIG_RESERVED_44), 8u);
  for (unsigned at : {CONFIG_RESERVED_32, CONFIG_RESERVED_36, CONFIG_RESERVED_48})
    EXPECT_EQ(get32(block + at), 0u) << at;
  for (unsigned at : {CONFIG_RESERVED_40, CONFIG_RESERVED_52, CONFIG_RESERVED_58})
    EXPECT_EQ(get16(block + at), 0u) << at;
}

// The CRC runs over [start, archive_start) with its own field zero; from the section table
// the DOS program's bytes are outside it.
TEST(Layout, StubCrcCoversTheChosenStretch) {
  for (StubCrc mode : {StubCrc::whole_stub, StubCrc::from_sections}) {
    Bytes f = build(mode).file;
    const StubView v = view_like_stub(f);
    // The PE signature, file header and PE32 optional header take 4 + 20 + 224 = 248 bytes, which
    // puts the section table there.
    const size_t start = mode == StubCrc::whole_stub ? 0 : Pe{f}.pe() + 248;
    EXPECT_EQ(v.stub_crc, crc_over(f, start, v.archive_start, v.block_at + CONFIG_STUB_CRC));
    EXPECT_EQ((v.options & OPT_CRC_FROM_SECTIONS) != 0, mode == StubCrc::from_sections);
    // v keeps the CRC read before this change. The flipped bit must break the match for whole_stub
    // and leave it intact for from_sections, where the byte lies ahead of the start.
    f[0x50] ^= 1;  // inside "This program cannot be run in DOS mode"
    EXPECT_EQ(v.stub_crc == crc_over(f, start, v.archive_start, v.block_at + CONFIG_STUB_CRC),
              mode == StubCrc::from_sections);
  }
  EXPECT_EQ(view_like_stub(build(StubCrc::none).file).stub_crc, 0u);
}

// An independent reader of PE files agrees on the section table.
TEST(Layout, ObjdumpListsTheSection) {
  if (!have_tool("i686-w64-mingw32-objdump")) return;
  TempDir dir;
  const BuiltSelfExtractor b = build();
  write_bytes(dir / "out.exe", b.file);
  const CommandResult r = run_shell("i686-w64-mingw32-objdump -h out.exe", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char expected[128];
  // Name and size stand in neighbouring columns, the size as 8 hex digits; the second search finds
  // the file offset by the alignment column, printed as 2**n, that follows it.
  std::snprintf(expected, sizeof expected, "%s      %08zx", SFX_SECTION_NAME,
                b.file.size() - built_stub().size());
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  std::snprintf(expected, sizeof expected, "%08zx  2**", built_stub().size());
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

struct StubFault {
  const char* label;
  std::function<void(Bytes&)> damage;
  const char* message;
};

void PrintTo(const StubFault& f, std::ostream* os) {
  *os << f.label;
}

const StubFault stub_faults[] = {
    {"not_a_program", [](Bytes& f) { f = text_bytes("plain text"); },
     "not a 32-bit Windows program"},
    {"pe32_plus", [](Bytes& f) { put16(&f[Pe{f}.opt()], 0x20B); }, "not a PE32 optional header"},
    {"no_marker", [](Bytes& f) { f[marker_at(f)] = 'X'; }, "no configuration block"},
    {"marker_twice", [](Bytes& f) { std::memcpy(&f[0x50], STUB_CONFIG_MARKER, 8); },
     "more than once"},
    {"certificate", [](Bytes& f) { put32(&f[Pe{f}.opt() + 96 + 8 * 4 + 4], 0x100); },
     "certificate"},
    {"overlay", [](Bytes& f) { f.resize(f.size() + 512, 0); }, "512 bytes after its last section"},
    {"length_off_the_alignment",
     [](Bytes& f) {
       const Pe pe{f};
       // File and last section shrink together by 100 bytes, so the section still ends with the
       // file and its length is the one thing off. The const_cast is allowed as f itself is not
       // const.
       uint8_t* last = const_cast<uint8_t*>(pe.section(pe.sections() - 1));
       put32(last + 16, get32(last + 16) - 100);
       f.resize(f.size() - 100);
     },
     "not a multiple of its file alignment"},
    {"section_header_slot_in_use",
     [](Bytes& f) {
       const Pe pe{f};
       // The slot right behind the table must be zero to count as free; one byte set in it is
       // enough.
       f[pe.table() + 40 * pe.sections() + 3] = 1;
     },
     "no room for one more section header"},
    {"headers_end_at_the_table",
     [](Bytes& f) {
       const Pe pe{f};
       // SizeOfHeaders now ends exactly at the last section header, so 40 more bytes would not fit
       // inside the headers.
       put32(&f[pe.opt() + 60], pe.table() + 40 * pe.sections());
     },
     "no room for one more section header"},
    {"already_a_self_extractor", [](Bytes& f) { f = build().file; },
     "already has a '_tarvex_' section"},
};

class StubFaults : public ::testing::TestWithParam<StubFault> {};

TEST_P(StubFaults, AreRefused) {
  Bytes stub = built_stub();
  GetParam().damage(stub);
  try {
    make_self_extractor(stub, small_zip(), BuildSettings());
    // Reached when nothing was thrown; a ToolError jumps past it to the message check.
    ADD_FAILURE() << "accepted";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Stubs, StubFaults, ::testing::ValuesIn(stub_faults),
                         [](const ::testing::TestParamInfo<StubFault>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
