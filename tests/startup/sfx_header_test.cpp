// The header strings: where each one goes, the limits of the fields, and damaged header blocks.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"
#include "startup/sfx_header.h"
#include "startup/stub_config_block.h"
#include "tests/support/program_fixture.h"

namespace {

// Feeds read_sfx_header images with chosen header strings and looks at where each string ends up.
// read() installs the image, opens the archive, which has to happen before the header can be read
// from it, and answers 0 or, when the header is refused with the header corrupt message,
// UNWIND_FATAL. The five strings come in a fixed order: target folder, note, prompt, caption and
// info text.
class SfxHeader : public ProgramTest {
 protected:
  int read(const ProgramImage& image) {
    install(image);
    return run([] {
      open_archive();
      read_sfx_header();
    });
  }
};

TEST_F(SfxHeader, EachStringGoesToItsField) {
  ImageRecipe recipe;
  recipe.header_strings = {"C:\\dest", "a note", "Go on?", "Caption", "built with care"};
  recipe.options = OPT_CAPTION;
  ASSERT_EQ(read(make_program_image(recipe)), 0);
  EXPECT_STREQ(extraction.target_folder, "C:\\dest");
  EXPECT_STREQ(header_note, "a note");
  ASSERT_NE(prompt_text, nullptr);
  EXPECT_STREQ(prompt_text, "Go on?");
  EXPECT_STREQ(caption_text, "Caption");
  EXPECT_STREQ(info_text, "built with care");
}

TEST_F(SfxHeader, CaptionOnlyWithItsOptionAndPromptOnlyWhenGiven) {
  ImageRecipe recipe;
  recipe.header_strings = {"", "", "", "Caption", "info"};
  ASSERT_EQ(read(make_program_image(recipe)), 0);
  EXPECT_STREQ(caption_text, "");
  // prompt_text stays null for an empty prompt, while the caption and info blocks exist in advance
  // and are just empty.
  EXPECT_EQ(prompt_text, nullptr);
  EXPECT_STREQ(info_text, "info");
}

TEST_F(SfxHeader, NoHeaderLeavesEverythingEmpty) {
  ImageRecipe recipe;
  recipe.with_header = false;
  ASSERT_EQ(read(make_program_image(recipe)), 0);
  EXPECT_STREQ(extraction.target_folder, "");
  EXPECT_STREQ(info_text, "");
  EXPECT_EQ(prompt_text, nullptr);
}

TEST_F(SfxHeader, LongStringsAreCutToTheirFields) {
  ImageRecipe recipe;
  recipe.header_strings = {std::string(300, 'f'), std::string(150, 'n'), std::string(520, 'p'),
                           std::string(70, 'c'), std::string(200, 'i')};
  recipe.options = OPT_CAPTION;
  ASSERT_EQ(read(make_program_image(recipe)), 0);
  EXPECT_EQ(std::string(extraction.target_folder), std::string(260, 'f'));
  EXPECT_EQ(std::string(header_note), std::string(103, 'n'));
  EXPECT_EQ(std::string(prompt_text), std::string(513, 'p'));
  EXPECT_EQ(std::string(caption_text), std::string(64, 'c'));
  EXPECT_EQ(std::string(info_text), std::string(200, 'i'));

  // The longer info text needs a header of its own. The strings above already come to 1245 bytes
  // with their NULs, and with 600 in place of 200 they would reach 1645, while the next test has a
  // header of 1305 bytes refused.
  recipe.header_strings = {"", "", "", "", std::string(600, 'i')};
  ASSERT_EQ(read(make_program_image(recipe)), 0);
  EXPECT_EQ(std::string(info_text), std::string(511, 'i'));
}

TEST_F(SfxHeader, DamagedBlocksAreTheHeaderCorruptMessage) {
  struct Case {
    const char* name;
    ImageRecipe recipe;
    int archive_start_change;
    size_t truncate_to;  // 0: the whole file
  };
  ImageRecipe four_strings;
  four_strings.header_strings = {"a", "b", "c", "d"};
  ImageRecipe too_long;
  too_long.header_strings = {"", "", "", "", std::string(1300, 'x')};
  ImageRecipe normal;
  normal.header_strings = {"folder", "note", "", "", "info"};
  // The normal header takes 19 bytes, NULs included. Moving the archive start back by one leaves
  // 18 and cuts off the NUL of info; ending the file five bytes after the stub leaves only part of
  // the first string.
  const Case cases[] = {
      {"four strings", four_strings, 0, 0},
      {"longer than a header can be", too_long, 0, 0},
      {"archive before the header", normal, -int(normal.stub_size) - 1, 0},
      {"fifth string without its NUL", normal, -1, 0},
      {"file ends inside the header", normal, 0, normal.stub_size + 5},
  };
  for (const Case& c : cases) {
    ProgramImage image = make_program_image(c.recipe);
    image.archive_start += c.archive_start_change;
    if (c.truncate_to) image.bytes.resize(c.truncate_to);
    desktop::expect_box(IDOK, "header corrupt");
    EXPECT_EQ(read(image), UNWIND_FATAL) << c.name;
    release_archive_resources();
  }
}

}  // namespace
