// The command line: the tail after the program's name, "-info", and AUTO / NOAUTO with a folder.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "startup/catalog.h"
#include "startup/command_line.h"
#include "startup/command_line.h"
#include "startup/program_state.h"
#include "tests/support/program_fixture.h"

namespace {

struct TailCase {
  const char* line;
  const char* tail;
};

TEST(CommandLineTail, CutsTheProgramsNameOff) {
  const TailCase cases[] = {
      {"setup.exe", ""},
      {"setup.exe -info", "-info"},
      {"setup.exe  two blanks", " two blanks"},         // only the one blank after the name goes
      {"\"C:\\My Files\\setup.exe\" /auto", " /auto"},  // the blank after the quote stays
      {"\"C:\\My Files\\setup.exe\"", ""},
      {"\"C:\\never closed /auto", ""},  // the search for the quote runs to the end
      {"\"\"", ""},
      {"", ""},
  };
  for (const TailCase& c : cases) {
    std::string line = c.line;
    EXPECT_STREQ(command_line_tail(line.data()), c.tail) << c.line;
  }
}

TEST(InfoRequest, IsFoundAnywhereInExactlyThisCase) {
  const struct {
    const char* tail;
    BOOL found;
  } cases[] = {
      {"-info", TRUE},   {" /auto C:\\setup-information", TRUE},  // inside a folder given to AUTO
      {"x-infox", TRUE}, {"-INFO", FALSE},
      {"-Info", FALSE},  {"-inf", FALSE},
      {"", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(has_info_request(c.tail, "-info"), c.found) << c.tail;
}

class AutoOption : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, WINDOW_BLOCK_SIZE));
    load_catalog();
  }
};

TEST_F(AutoOption, ReadsTheFirstOptionOnly) {
  const std::string long_folder(300, 'f');
  const struct {
    std::string tail;
    BOOL preset;
    BOOL auto_mode;
    std::string folder;  // the header gave "HEADER"
  } cases[] = {
      {"/auto", FALSE, TRUE, "HEADER"},
      {"-NoAuto", TRUE, FALSE, "HEADER"},
      {"/noautomatic", TRUE, FALSE, "HEADER"},  // NOAUTO is tried first
      {"/auto \"C:\\My Folder\" and more", FALSE, TRUE, "C:\\My Folder"},
      {"/auto \"C:\\never closed", FALSE, TRUE, "C:\\never closed"},
      {"/auto C:\\out dir more words", FALSE, TRUE, "C:\\out dir more words"},
      {"/auto    ", FALSE, TRUE, "HEADER"},
      {"/automatic", FALSE, TRUE, "MATIC"},
      // Written straight after the keyword, the folder is part of the folded option word.
      {"/autoc:\\x1", FALSE, TRUE, std::string("C\x1A\\X\x11")},
      {"-x /auto", FALSE, FALSE, "HEADER"},       // another option comes first
      {"C:/path /auto", FALSE, FALSE, "HEADER"},  // so does a slash in a path
      {"/aut", TRUE, TRUE, "HEADER"},             // three letters and nothing more
      {"no option at all", TRUE, TRUE, "HEADER"},
      {"/auto " + long_folder.substr(0, 260), FALSE, TRUE, long_folder.substr(0, 260)},
      {"/auto \"" + long_folder.substr(0, 260) + "\" more", FALSE, TRUE,
       long_folder.substr(0, 260)},
  };
  for (const auto& c : cases) {
    std::strcpy(extraction.target_folder, "HEADER");
    auto_mode = c.preset;
    std::string tail = c.tail;
    parse_auto_option(tail.data());
    EXPECT_EQ(auto_mode, c.auto_mode) << c.tail;
    EXPECT_EQ(std::string(extraction.target_folder), c.folder) << c.tail;
  }
}

// A folder longer than the 260 characters of the field is refused, quoted or not: cut to fit,
// it named a folder the user never gave, and the run made it.
TEST_F(AutoOption, AFolderTooLongForItsFieldStopsTheProgram) {
  const std::string long_folder(261, 'f');
  for (const std::string& tail :
       {"/auto " + long_folder, "/auto \"" + long_folder + "\"", "/auto \"" + long_folder}) {
    SCOPED_TRACE(tail);
    std::strcpy(extraction.target_folder, "HEADER");
    std::string written = tail;
    desktop::expect_box(IDOK, "Error in folder name specfied on the command line.");
    EXPECT_EQ(run([&] { parse_auto_option(written.data()); }), 2);
    EXPECT_STREQ(extraction.target_folder, "HEADER");
  }
}

TEST_F(AutoOption, FoldsOnlyTheOptionWordInPlace) {
  std::string tail = " /auto c:\\mixed Case";
  parse_auto_option(tail.data());
  EXPECT_EQ(tail, " /AUTO c:\\mixed Case");
}

}  // namespace
