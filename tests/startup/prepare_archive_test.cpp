// Start-up's preparation of its own file: the order of its steps and every failure it reports.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "tests/support/program_fixture.h"

namespace {

// Runs prepare_archive on small program images and checks what it leaves behind or which message
// it shows. A test installs an image, may then spoil the file or the recorded configuration, and
// calls prepare(), which answers 0 on success and UNWIND_FATAL when preparation gave up. The
// results live in globals such as extraction and inflater, so a test that prepares more than once
// has to release the archive resources and the catalog in between.
class PrepareArchive : public ProgramTest {
 protected:
  int prepare() {
    return run([] { prepare_archive(); });
  }

  // How many blocks a successful preparation allocates; the catalog block comes last.
  int allocations_of_a_good_run() {
    // The counter runs on through the test, so the difference is taken; both releases then let the
    // caller prepare again from the beginning.
    int before = desktop::calls_made(desktop::Call::allocation);
    EXPECT_EQ(prepare(), 0);
    int made = desktop::calls_made(desktop::Call::allocation) - before;
    release_archive_resources();
    release_catalog();
    return made;
  }
};

TEST_F(PrepareArchive, LeavesTheArchiveOpenVerifiedAndReady) {
  ImageRecipe recipe;
  recipe.header_strings = {"C:\\out", "", "", "", "info"};
  install(make_program_image(recipe));
  ASSERT_EQ(prepare(), 0);
  EXPECT_NE(extraction.archive_file, 0);
  EXPECT_NE(inflater.sliding_window, nullptr);
  EXPECT_NE(extraction.input_buffer, nullptr);
  EXPECT_NE(extraction.output_buffer, nullptr);
  EXPECT_STREQ(catalog_text(9), "AUTO");
  EXPECT_STREQ(extraction.target_folder, "C:\\out");
  // Comparing five bytes takes in the terminating NUL after the four signature characters.
  EXPECT_EQ(std::memcmp(local_header_signature, "PK\3\4", 5), 0);
  EXPECT_EQ(std::memcmp(central_header_signature, "PK\1\2", 5), 0);
  EXPECT_EQ(std::memcmp(end_record_signature, "PK\5\6", 5), 0);
  EXPECT_EQ(std::memcmp(temporary_spanning_signature, "PK00", 5), 0);
  EXPECT_EQ(std::memcmp(spanning_signature, "PK\7\x08", 5), 0);
}

TEST_F(PrepareArchive, WithoutAStubCrcAChangedStubStillStarts) {
  ImageRecipe recipe;
  recipe.with_crc = false;
  ProgramImage image = make_program_image(recipe);
  image.bytes[100] ^= 1;
  install(image);
  EXPECT_EQ(prepare(), 0);
}

TEST_F(PrepareArchive, FailuresShowTheirMessageAndUnwind) {
  struct Case {
    const char* name;
    const char* text;  // the box's text must contain this
    // 0 fails none, n fails the nth allocation counted from the moment the failure is armed, and
    // -1 stands for the last one, whose number a good run has to find out.
    int allocation_to_fail;
    void (*change)(ProgramImage&, StubConfig&);
  };
  const Case cases[] = {
      {"own file missing", "header corrupt", 0,
       [](ProgramImage& image, StubConfig&) { image.bytes.clear(); }},
      {"stub byte changed", "header corrupt", 0,
       [](ProgramImage& image, StubConfig&) { image.bytes[70] ^= 1; }},
      {"header byte changed", "header corrupt", 0,
       [](ProgramImage& image, StubConfig&) { image.bytes[image.header_offset] ^= 1; }},
      {"only the recorded CRC changed", "header corrupt", 0,
       [](ProgramImage&, StubConfig& config) { config.stub_crc ^= 0x100; }},
      {"copy of the stub", "header corrupt", 1, nullptr},
      {"window", "header corrupt", 2, nullptr},
      {"input buffer", "header corrupt", 3, nullptr},
      {"output buffer", "header corrupt", 4, nullptr},
      {"catalog work block", "header corrupt", 5, nullptr},
      {"decoder table while inflating the catalog", "not enough memory", 6, nullptr},
      {"catalog block", "header corrupt", -1, nullptr},
      {"end record moved", "Zip file is damaged", 0,
       [](ProgramImage&, StubConfig& config) { config.end_record_offset += 1; }},
      {"end record past the end", "Zip file is damaged", 0,
       [](ProgramImage& image, StubConfig& config) {
         // Two bytes are left at this offset, too few for a four-byte signature, although the
         // offset itself still lies inside the file.
         config.end_record_offset = static_cast<DWORD>(image.bytes.size()) - 2;
       }},
      // A failed seek answers -1, which is this offset read as unsigned; the file stays where the
      // header strings ended, at the end record of the empty archive.
      {"end record at the offset a failed seek answers", "Zip file is damaged", 0,
       [](ProgramImage&, StubConfig& config) { config.end_record_offset = 0xFFFFFFFFu; }},
  };
  for (const Case& c : cases) {
    ProgramImage image = make_program_image();
    StubConfig& config = const_cast<StubConfig&>(stub_config);
    install(image);
    // The config is edited after install because install sets it from the image and would undo the
    // edit; changed bytes have to be written to the file again.
    if (c.change) {
      c.change(image, config);
      if (image.bytes.empty()) {
        std::filesystem::remove(program_file());
      } else {
        write_program(image.bytes);
      }
    }
    int allocation = c.allocation_to_fail;
    // This must come before the failure is armed, because it needs a preparation that succeeds. If
    // that makes n allocations, failing number n hits the catalog block.
    if (allocation < 0) allocation = allocations_of_a_good_run();
    if (allocation) desktop::fail_call(desktop::Call::allocation, allocation);
    desktop::expect_box(IDOK, c.text);
    EXPECT_EQ(prepare(), UNWIND_FATAL) << c.name;
    ASSERT_FALSE(desktop::boxes().empty());
    EXPECT_EQ(desktop::boxes().back().caption, "Tarvex Self-Extractor") << c.name;
    EXPECT_EQ(desktop::boxes().back().type, static_cast<UINT>(MB_ICONERROR)) << c.name;
    EXPECT_EQ(desktop::boxes().back().owner, nullptr) << c.name;
    // The next case has to begin with nothing open or allocated and with the configuration
    // restored, since the edits above would otherwise carry over.
    release_archive_resources();
    release_catalog();
    configure(make_program_image());
  }
}

TEST_F(PrepareArchive, EndRecordZeroIsNotChecked) {
  ProgramImage image = make_program_image();
  install(image);
  StubConfig& config = const_cast<StubConfig&>(stub_config);
  config.end_record_offset = 0;
  EXPECT_EQ(prepare(), 0);
}

TEST_F(PrepareArchive, ReleaseClosesAndFreesWhatPrepareMade) {
  install(make_program_image());
  // Counted after install, so that only blocks made by the preparation can make a difference.
  size_t before = desktop::live_blocks();
  ASSERT_EQ(prepare(), 0);
  release_archive_resources();
  release_catalog();
  EXPECT_EQ(desktop::live_blocks(), before);
  EXPECT_EQ(desktop::open_files(), 0u);
  EXPECT_EQ(extraction.archive_file, 0);
}

}  // namespace
