// Code pages: bytes read and written as Windows reads and writes them, and names folded to
// capitals as its file systems compare them.
#include "platform/host/code_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Reading {
  unsigned code_page;
  const char* bytes;
  const char* utf8;
};

TEST(CodePages, BytesReadAsWindowsReadsThem) {
  const Reading cases[] = {
      {1252, "caf\xe9.txt", "café.txt"},
      {1252, "\x80\x81\x9f\xff", "€\xc2\x81Ÿÿ"},  // 0x81 has no character: its control code
      {1250, "\x8a\xe8", "Šč"},
      {1251, "\xc6\xe0", "Жа"},
      {1253, "\xaa", "\xef\xa3\xb9"},  // U+F8F9, Windows' private character for the gap
      {437, "\x82\xe9", "éΘ"},
      {850, "\x90", "É"},
      {932, "\x93\xfa\x96\x7b\x8c\xea.txt", "日本語.txt"},
      {932, "\x95\x5c", "表"},            // a trail byte that is a backslash in ASCII
      {932, "\xb1\xdd", "ｱﾝ"},            // single-byte kana
      {932, "\x9e.txt", "・txt"},         // a lead byte takes the dot along: one default character
      {932, "a\x81", "a・"},              // a lead byte at the end
      {932, "\xf0\x40", "\xee\x80\x80"},  // the first user-defined character, U+E000
      {936, "\xd6\xd0\xce\xc4", "中文"},
      {936, "\x80", "€"},
      {949, "\xc7\xd1\xb1\xdb", "한글"},
      {950, "\xa4\xa4\xa4\xe5", "中文"},
      {950, "\xa1\x20", "?"},  // no character for the pair
      {9999, "\xe9", "é"},     // unknown: read as 1252
  };
  for (const Reading& c : cases) {
    EXPECT_EQ(code_pages::to_utf8(c.code_page, c.bytes), c.utf8) << c.code_page << " " << c.bytes;
  }
}

TEST(CodePages, WritingGivesTheBytesBackOrAQuestionMark) {
  const Reading cases[] = {
      {1252, "caf\xe9.txt", "café.txt"},
      {1252, "?.txt", "日.txt"},
      {1252, "\x81", "\xc2\x81"},
      {932, "\x93\xfa\x96\x7b\x8c\xea", "日本語"},
      {932, "\xfa\x40", "ⅰ"},  // read from two pairs; Windows writes the one outside rows ED-EE
      {950, "\xf9\xf9", "═"},  // likewise the later of two pairs
      {950, "\xa4\x51", "十"},
      {936, "?", "ő"},
      {1252, "a?z", "a\xffz"},  // a byte that is not UTF-8
  };
  for (const Reading& c : cases) {
    EXPECT_EQ(code_pages::from_utf8(c.code_page, c.utf8), c.bytes) << c.code_page << " " << c.utf8;
  }
}

TEST(CodePages, EveryByteAndPairReadsBackAsItself) {
  for (unsigned code_page :
       {437u, 850u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    for (int b = 1; b < 256; b++) {
      const std::string one(1, static_cast<char>(b));
      EXPECT_EQ(code_pages::from_utf8(code_page, code_pages::to_utf8(code_page, one)), one)
          << code_page << " byte " << b;
    }
  }
  // A pair reads back as itself unless it has no character (then it is '?' or U+30FB) or
  // another pair reads as the same character.
  for (unsigned code_page : {932u, 936u, 949u, 950u}) {
    int back = 0;
    for (int lead = 0x81; lead < 0xFF; lead++) {
      if (!code_pages::is_lead_byte(code_page, static_cast<unsigned char>(lead))) continue;
      for (int trail = 0x40; trail < 0xFF; trail++) {
        const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        if (code_pages::from_utf8(code_page, code_pages::to_utf8(code_page, pair)) == pair) back++;
      }
    }
    EXPECT_GT(back, 7000) << code_page;
  }
}

TEST(CodePages, ExactEncodingNamesTheFirstMissingCharacter) {
  std::string bytes;
  char32_t missing = 0;
  EXPECT_TRUE(code_pages::encode_exact(1252, "¿Instalar Café 1.0?", bytes, missing));
  EXPECT_EQ(bytes, "\xbfInstalar Caf\xe9 1.0?");
  EXPECT_FALSE(code_pages::encode_exact(1252, "a日本", bytes, missing));
  EXPECT_EQ(missing, U'日');
  EXPECT_EQ(code_pages::describe(missing), "U+65E5 '日'");
  EXPECT_TRUE(code_pages::encode_exact(932, "日本語.txt", bytes, missing));
  EXPECT_EQ(bytes, "\x93\xfa\x96\x7b\x8c\xea.txt");
  EXPECT_FALSE(code_pages::encode_exact(932, "ā", bytes, missing));  // no best fit
  EXPECT_EQ(missing, U'ā');
  EXPECT_FALSE(code_pages::encode_exact(1252, "caf\xe9", bytes, missing));  // Latin-1, not UTF-8
  EXPECT_EQ(missing, 0xFFFDu);
  EXPECT_FALSE(code_pages::encode_exact(1252, "\xf0\x9f\x98\x80", bytes, missing));
  EXPECT_EQ(missing, 0x1F600u);
  EXPECT_FALSE(code_pages::encode_exact(1252, "\xc0\xaf", bytes, missing));      // overlong '/'
  EXPECT_FALSE(code_pages::encode_exact(1252, "\xed\xa0\x80", bytes, missing));  // surrogate
  EXPECT_FALSE(code_pages::encode_exact(4242, "a", bytes, missing));
}

TEST(CodePages, NamesFoldToCapitals) {
  EXPECT_EQ(code_pages::capitals_of("café.txt"), "CAFÉ.TXT");
  EXPECT_EQ(code_pages::capitals_of("ñandú/ÿ"), "ÑANDÚ/Ÿ");
  EXPECT_EQ(code_pages::capitals_of("жёлтый"), "ЖЁЛТЫЙ");
  EXPECT_EQ(code_pages::capitals_of("ａｂ"), "ＡＢ");  // wide letters too
  EXPECT_EQ(code_pages::capitals_of("日本語"), "日本語");
  EXPECT_EQ(code_pages::capitals_of("ß"), "ß");  // no one-letter capital
  // Letters whose capital's small letter is another: names of their own.
  EXPECT_EQ(code_pages::capitals_of("ıſςµǅ"), "ıſςµǅ");
  EXPECT_EQ(code_pages::capitals_of("ᾳ"), "ᾼ");  // the title form where the capital is two
  EXPECT_EQ(code_pages::capitals_of("a\xe9"), "A\xe9");
}

}  // namespace
