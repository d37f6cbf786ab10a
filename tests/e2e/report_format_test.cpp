// The driver's report lines: quoting keeps every byte, parsing flags what it cannot read.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/line_format.h"
#include "tests/e2e/transcript.h"

namespace e2e {
namespace {

TEST(DriverReportFormat, EveryByteSurvivesQuoting) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string quoted = quote(all);
  // Holds whether char is signed or not: a raw byte above 127 is either negative or at least 0x80,
  // so it fails one of the two bounds.
  for (char c : quoted) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " left raw";
  size_t pos = 0;
  std::string back;
  ASSERT_TRUE(unquote(quoted, pos, back));
  EXPECT_EQ(back, all);
  // Ending at the size shows that the quote byte inside the data was escaped and did not close the
  // text early.
  EXPECT_EQ(pos, quoted.size());
}

TEST(DriverReportFormat, LinesGiveFieldsOrSayTheyCannot) {
  Observation box = parse_observation(
      "box caption=\"A \\\"b\\\" c\" text=\"1\\n2\" buttons=\"&Yes|&No\" icon=question");
  EXPECT_EQ(box.kind, "box");
  EXPECT_EQ(box["caption"], "A \"b\" c");
  EXPECT_EQ(box["text"], "1\n2");
  EXPECT_EQ(box["buttons"], "&Yes|&No");
  EXPECT_EQ(box["icon"], "question");

  Observation exit = parse_observation("exit code=0");
  EXPECT_EQ(exit.number("code"), 0);
  EXPECT_EQ(exit.number("absent"), -1);

  // The text after the kind stays whole in detail, even where it holds x=y like a field.
  Observation error = parse_observation("error wait-box: no message box within 1 s; x=y");
  EXPECT_EQ(error.detail, "wait-box: no message box within 1 s; x=y");

  // In the last one, the closing quote stands where unquote needs the second hex digit, so
  // hex_value gives -1.
  for (const char* broken : {"box text=\"never closed", "box text=\"bad \\q escape\"",
                             "box lonely-word", "box text=\"\\x4\""}) {
    EXPECT_EQ(parse_observation(broken).kind, "unparsed") << broken;
  }
}

}  // namespace
}  // namespace e2e
