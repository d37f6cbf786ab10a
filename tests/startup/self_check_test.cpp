// The program's checks of its own file: the CRC of stub and header, and the PE entry point.
#include <cstring>

#include "extract/extraction_state.h"
#include "inflate/crc32.h"
#include "startup/prepare_archive.h"
#include "startup/stub_config_block.h"
#include "tests/support/program_fixture.h"

namespace {

const BYTE* marker() {
  return reinterpret_cast<const BYTE*>(STUB_CONFIG_MARKER);
}

// The covered stretch of an image, as verify_stub_crc reads it.
Bytes covered(const ProgramImage& image) {
  return Bytes(image.bytes.begin(), image.bytes.begin() + image.archive_start);
}

BOOL matches(Bytes copy, uint32_t expected, bool from_sections = false) {
  return stub_copy_matches(copy.data(), static_cast<DWORD>(copy.size()), expected, marker(),
                           from_sections);
}

class StubCopy : public ::testing::Test {
 protected:
  void SetUp() override { build_crc_table(); }
};

TEST_F(StubCopy, CoversEveryByteButTheCrcFieldOfTheFirstMarker) {
  ProgramImage image = make_program_image();
  Bytes copy = covered(image);
  EXPECT_TRUE(matches(copy, image.stub_crc));
  EXPECT_FALSE(matches(copy, image.stub_crc ^ 1));  // a wrong recorded value

  const size_t changed_bytes[] = {0,
                                  70,
                                  PE_OFFSET + 40,
                                  image.recipe.marker_at + CONFIG_OPTIONS,
                                  image.header_offset,
                                  copy.size() - 1};
  for (size_t at : changed_bytes) {
    Bytes damaged = copy;
    damaged[at] ^= 0x20;
    EXPECT_FALSE(matches(damaged, image.stub_crc)) << "byte " << at;
  }
  Bytes field_changed = copy;
  field_changed[image.recipe.marker_at + CONFIG_STUB_CRC] ^= 0xFF;
  EXPECT_TRUE(matches(field_changed, image.stub_crc));
}

TEST_F(StubCopy, FindsTheMarkerWhereverItsCrcFieldFits) {
  for (size_t at : {size_t{0}, size_t{1000}}) {
    ImageRecipe recipe;
    recipe.marker_at = at;
    recipe.entry_point = 0x7E7E7E7E;  // keep the PE header's bytes from shadowing offset 0's block
    if (at == 0) recipe.with_header = false;
    ProgramImage image = make_program_image(recipe);
    EXPECT_TRUE(matches(covered(image), image.stub_crc)) << at;
  }
  ProgramImage image = make_program_image();
  Bytes copy = covered(image);
  // A marker whose CRC field would lie past the copy is not taken.
  Bytes tail_marker(copy.begin(), copy.begin() + image.recipe.marker_at + 11);
  EXPECT_FALSE(matches(tail_marker, 0));
  Bytes none = copy;
  none[image.recipe.marker_at + 3] = 'X';
  EXPECT_FALSE(matches(none, image.stub_crc));
  EXPECT_FALSE(matches(Bytes(copy.begin(), copy.begin() + 8), 0));
}

TEST_F(StubCopy, ASecondMarkerIsCoveredLikeAnyOtherByte) {
  ImageRecipe recipe;
  ProgramImage image = make_program_image(recipe);
  Bytes copy = covered(image);
  // A second block after the first, with a CRC field of its own that stays in the sum.
  std::memcpy(copy.data() + 1500, STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  std::memset(copy.data() + 1508, 0xAB, 4);
  uint32_t expected = covered_crc(copy, image.archive_start, recipe.marker_at, 0);
  EXPECT_TRUE(matches(copy, expected));
  copy[1508] = 0;
  EXPECT_FALSE(matches(copy, expected));
}

TEST_F(StubCopy, FromSectionsLeavesTheDosAndPeHeadersOut) {
  ImageRecipe recipe;
  recipe.options = OPT_CRC_FROM_SECTIONS;
  ProgramImage image = make_program_image(recipe);
  Bytes copy = covered(image);
  EXPECT_TRUE(matches(copy, image.stub_crc, true));
  Bytes dos_text = copy;
  dos_text[70] ^= 1;  // the DOS program's text
  EXPECT_TRUE(matches(dos_text, image.stub_crc, true));
  Bytes entry = copy;
  entry[PE_OFFSET + 40] ^= 1;  // the entry point, which check_entry_point guards instead
  EXPECT_TRUE(matches(entry, image.stub_crc, true));
  Bytes section_table = copy;
  section_table[PE_OFFSET + PE_HEADERS_BEFORE_SECTIONS] ^= 1;
  EXPECT_FALSE(matches(section_table, image.stub_crc, true));

  // A PE header pointer that leaves no range to sum is a damaged file.
  for (uint32_t pointer : {static_cast<uint32_t>(copy.size() - PE_HEADERS_BEFORE_SECTIONS),
                           static_cast<uint32_t>(copy.size()), 0xFFFFFFF0u}) {
    Bytes bad = copy;
    for (int i = 0; i < 4; i++) bad[60 + i] = static_cast<uint8_t>(pointer >> (8 * i));
    EXPECT_FALSE(matches(bad, image.stub_crc, true)) << pointer;
  }
}

class SelfCheck : public ProgramTest {};

TEST_F(SelfCheck, VerifyStubCrcReadsTheCoveredStretchOfTheOwnFile) {
  ProgramImage image = make_program_image();
  install(image);
  size_t blocks = desktop::live_blocks();
  EXPECT_EQ(run([] {
              build_crc_table();
              open_archive();
              verify_stub_crc(stub_config.archive_start, stub_config.stub_crc, marker());
            }),
            0);
  EXPECT_EQ(desktop::live_blocks(), blocks);  // the copy is freed
}

TEST_F(SelfCheck, VerifyStubCrcFailuresAreTheHeaderCorruptMessage) {
  const struct {
    const char* name;
    uint32_t length_change;  // added to archive_start
    desktop::Call fail;
    int fail_at;
    bool damage;
  } cases[] = {
      {"changed byte", 0, desktop::Call::count_, 0, true},
      {"copy cannot be allocated", 0, desktop::Call::allocation, 1, false},
      {"read fails", 0, desktop::Call::read, 1, false},
      {"shorter than the covered stretch", 1u << 20, desktop::Call::count_, 0, false},
      {"nothing to cover", static_cast<uint32_t>(-1), desktop::Call::count_, 0, false},
  };
  for (const auto& c : cases) {
    ProgramImage image = make_program_image();
    if (c.damage) image.bytes[100] ^= 1;
    install(image);
    uint32_t length =
        c.length_change == static_cast<uint32_t>(-1) ? 0 : image.archive_start + c.length_change;
    desktop::expect_box(IDOK, "header corrupt");
    EXPECT_EQ(run([&] {
                build_crc_table();
                open_archive();
                if (c.fail != desktop::Call::count_) desktop::fail_call(c.fail, c.fail_at);
                verify_stub_crc(length, image.stub_crc, marker());
              }),
              UNWIND_FATAL)
        << c.name;
    release_archive_resources();
  }
}

TEST_F(SelfCheck, EntryPointMustBeTheRecordedOne) {
  ProgramImage image = make_program_image();
  install(image);
  size_t blocks = desktop::live_blocks();
  EXPECT_TRUE(check_entry_point());

  const_cast<StubConfig&>(stub_config).entry_point_rva = image.recipe.entry_point + 1;
  EXPECT_FALSE(check_entry_point());
  configure(image);

  Bytes pe_pointer_beyond = image.bytes;
  pe_pointer_beyond[61] = 0x7F;  // e_lfanew far past the end of the file
  write_program(pe_pointer_beyond);
  EXPECT_FALSE(check_entry_point());

  // A PE pointer of 0xFFFFFFFF, where a failed seek leaves the file after the DOS header: the
  // headers read from there must not count, even when they name the recorded entry point.
  Bytes pe_pointer_unreachable = image.bytes;
  for (int i = 60; i < 64; i++) pe_pointer_unreachable[i] = 0xFF;
  for (int i = 0; i < 4; i++) {
    pe_pointer_unreachable[64 + 40 + i] = static_cast<uint8_t>(image.recipe.entry_point >> (8 * i));
  }
  write_program(pe_pointer_unreachable);
  EXPECT_FALSE(check_entry_point());

  write_program(Bytes(image.bytes.begin(), image.bytes.begin() + 40));  // no whole DOS header
  EXPECT_FALSE(check_entry_point());
  write_program(Bytes(image.bytes.begin(), image.bytes.begin() + PE_OFFSET + 100));
  EXPECT_FALSE(check_entry_point());

  write_program(image.bytes);
  desktop::fail_call(desktop::Call::allocation, 1);
  EXPECT_FALSE(check_entry_point());
  desktop::fail_call(desktop::Call::open, 1);
  EXPECT_FALSE(check_entry_point());
  EXPECT_EQ(desktop::open_files(), 0u);
  EXPECT_EQ(desktop::live_blocks(), blocks);
}

}  // namespace
