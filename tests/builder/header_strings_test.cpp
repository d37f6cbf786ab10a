// The five header strings: each limit and the block's limit, and the way back for info.
#include <gtest/gtest.h>

#include "builder/header_strings.h"
#include "builder/tool_error.h"

namespace {

struct Limit {
  const char* option;
  std::string HeaderStrings::*field;
  size_t limit;
};

const Limit limits[] = {{"--folder", &HeaderStrings::folder, 260},
                        {"--note", &HeaderStrings::note, 103},
                        {"--prompt", &HeaderStrings::prompt, 513},
                        {"--caption", &HeaderStrings::caption, 64},
                        {"--info", &HeaderStrings::info, 511}};

TEST(HeaderStrings, EachStringUpToItsLimit) {
  for (const Limit& l : limits) {
    HeaderStrings h;
    h.*l.field = std::string(l.limit, 'x');
    EXPECT_EQ(encode_header_strings(h).size(), l.limit + 5) << l.option;
    h.*l.field += 'x';
    try {
      encode_header_strings(h);
      ADD_FAILURE() << l.option << " accepted over its limit";
    } catch (const ToolError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(l.option) + " is " +
                                           std::to_string(l.limit + 1) + " bytes long; at most " +
                                           std::to_string(l.limit) + " fit");
    }
  }
}

// Each string within its limit, but together more than the stub reads.
TEST(HeaderStrings, BlockUpTo1256Bytes) {
  HeaderStrings h;
  h.folder = std::string(260, 'f');
  h.prompt = std::string(480, 'p');
  h.info = std::string(511, 'i');
  EXPECT_EQ(encode_header_strings(h).size(), 1256u);
  h.note = "n";
  EXPECT_THROW(encode_header_strings(h), ToolError);
}

TEST(HeaderStrings, StoredInOrderByteForByteAndReadBack) {
  HeaderStrings h;
  h.folder = ".";
  h.prompt = "Install?\r\n\xC4\xD6";  // line break and code-page letters pass unchanged
  h.caption = "Setup";
  const Bytes block = encode_header_strings(h);
  EXPECT_EQ(std::string(block.begin(), block.end()),
            std::string(".\0\0Install?\r\n\xC4\xD6\0Setup\0\0", 23));
  const std::optional<HeaderStrings> back = decode_header_strings(block.data(), block.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folder, h.folder);
  EXPECT_EQ(back->prompt, h.prompt);
  EXPECT_EQ(back->caption, h.caption);
  EXPECT_EQ(back->note, "");
  EXPECT_EQ(back->info, "");
  // Four strings, or a fifth without its NUL, or bytes after the fifth: not a header.
  EXPECT_FALSE(decode_header_strings(block.data(), block.size() - 1));
  const Bytes longer = [&] {
    Bytes b = block;
    b.push_back('x');
    return b;
  }();
  EXPECT_FALSE(decode_header_strings(longer.data(), longer.size()));
}

}  // namespace
