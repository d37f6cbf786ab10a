// Names and header strings in the code page a self-extractor is made for: how an archive's names
// are read, the bytes and fields they are written with, the one error that lists everything
// that cannot go in, names compared as Windows compares them, and the code page record.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>

#include "builder/code_page_record.h"
#include "builder/header_fields.h"
#include "builder/self_extractor.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "tests/builder/zip_fixture.h"

namespace {

const uint16_t DOS_2_0 = 20;
const uint16_t UNIX_3_0 = 3 << 8 | 30;

// A stored entry whose header carries these name bytes, flags and system.
FixtureEntry named(const std::string& name, uint16_t flags = 0, uint16_t made_by = DOS_2_0) {
  FixtureEntry e = stored_entry(name, "x");
  e.flags = flags;
  e.made_by = made_by;
  return e;
}

uint32_t crc_of(const std::string& text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// A Unicode Path field: version, the CRC it claims for the header's name, the UTF-8 name.
Bytes unicode_path(uint8_t version, uint32_t crc, const std::string& utf8) {
  Bytes data{version};
  append32(data, crc);
  data.insert(data.end(), utf8.begin(), utf8.end());
  return extra_block(EXTRA_UNICODE_PATH, data);
}

FixtureEntry with_central_extra(FixtureEntry e, const Bytes& extra) {
  e.central_extra = extra;
  return e;
}

BuildSettings settings_for(unsigned code_page, const std::string& name_encoding = "") {
  BuildSettings s;
  s.code_page = code_page;
  if (!name_encoding.empty()) s.names = parse_name_encoding(name_encoding);
  return s;
}

CheckedContents contents_of(const std::vector<FixtureEntry>& entries,
                            const BuildSettings& settings) {
  FixtureArchive a;
  a.entries = entries;
  const Bytes zip = make_zip(a);
  FileView view(zip);
  return take_in_contents(view, settings);
}

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "(accepted)";
}

// What a header says of an entry's name, as other tools read it.
struct NameFields {
  std::string name;
  bool utf8_flag = false;
  std::optional<std::string> unicode_path;  // the field's UTF-8 name, when it is there
};

size_t blocks_of(const Bytes& extra, uint16_t id) {
  size_t n = 0;
  for (size_t pos = 0; pos + 4 <= extra.size(); pos += 4 + get16(&extra[pos + 2]))
    n += get16(&extra[pos]) == id;
  return n;
}

NameFields name_fields(const HeaderParts& parts, uint32_t flags_at) {
  EXPECT_LE(blocks_of(parts.extra, EXTRA_UNICODE_PATH), 1u);
  NameFields f;
  f.name = parts.name;
  f.utf8_flag = get16(&parts.fixed[flags_at]) & FLAG_UTF8;
  if (const std::optional<ExtraBlock> b = find_extra_block(parts.extra, EXTRA_UNICODE_PATH)) {
    EXPECT_GE(b->size, 5u);
    EXPECT_EQ(b->data[0], 1);
    EXPECT_EQ(get32(b->data + 1), crc_of(parts.name)) << "the field's CRC is not the name's";
    f.unicode_path = std::string(reinterpret_cast<const char*>(b->data) + 5, b->size - 5);
  }
  return f;
}

// Both headers of the entry agree; their fields.
NameFields written(const IntakeEntry& e) {
  const NameFields local = name_fields(local_header_parts(e.local_header), LH_FLAGS);
  const NameFields central = name_fields(central_header_parts(e.central_header), CH_FLAGS);
  EXPECT_EQ(local.name, central.name);
  EXPECT_EQ(local.utf8_flag, central.utf8_flag);
  EXPECT_EQ(local.unicode_path, central.unicode_path);
  return central;
}

TEST(TargetCodePage, ZipNamesAreReadAsTheArchiveSaysAndWrittenInTheCodePage) {
  const std::string e_437 = "caf\x82.txt";  // é in CP437
  const struct {
    const char* label;
    FixtureEntry entry;
    const char* name_encoding;
    unsigned code_page;
    std::string text;   // the name as read, in UTF-8
    std::string bytes;  // what the stub gets
  } cases[] = {
      {"flag 11: UTF-8", named("café.txt", FLAG_UTF8), "", 1252, "café.txt", "caf\xE9.txt"},
      {"UTF-8 from Unix, no flag", named("café.txt", 0, UNIX_3_0), "", 1252, "café.txt",
       "caf\xE9.txt"},
      {"not UTF-8 from Unix: CP437", named(e_437, 0, UNIX_3_0), "", 1252, "café.txt",
       "caf\xE9.txt"},
      {"from DOS: CP437", named(e_437), "", 1252, "café.txt", "caf\xE9.txt"},
      {"Unicode Path field over CP437",
       with_central_extra(named(e_437), unicode_path(1, crc_of(e_437), "cafè.txt")), "", 1252,
       "cafè.txt", "caf\xE8.txt"},
      {"Unicode Path field of another name: CP437",
       with_central_extra(named(e_437), unicode_path(1, crc_of("cafe.txt"), "cafè.txt")), "", 1252,
       "café.txt", "caf\xE9.txt"},
      {"Unicode Path field of version 2: CP437",
       with_central_extra(named(e_437), unicode_path(2, crc_of(e_437), "cafè.txt")), "", 1252,
       "café.txt", "caf\xE9.txt"},
      {"--name-encoding raw keeps the bytes", named("caf\xE9.txt"), "raw", 1252, "café.txt",
       "caf\xE9.txt"},
      {"--name-encoding 1252", named("caf\xE9.txt", 0, UNIX_3_0), "1252", 1252, "café.txt",
       "caf\xE9.txt"},
      {"--name-encoding 850", named("\x9D.txt"), "850", 1252, "Ø.txt", "\xD8.txt"},
      {"--name-encoding utf-8 over CP437", named("café.txt"), "utf-8", 1252, "café.txt",
       "caf\xE9.txt"},
      {"--name-encoding 437 over the flag", named(e_437, FLAG_UTF8), "437", 1252, "café.txt",
       "caf\xE9.txt"},
      {"code page 932", named("日本語.txt", FLAG_UTF8), "", 932, "日本語.txt",
       "\x93\xFA\x96{\x8C\xEA.txt"},
      {"code page 932, raw bytes", named("\x93\xFA\x96{\x8C\xEA.txt"), "raw", 932, "日本語.txt",
       "\x93\xFA\x96{\x8C\xEA.txt"},
      {"code page 1253", named("αβ.txt", FLAG_UTF8), "", 1253, "αβ.txt", "\xE1\xE2.txt"},
      {"ASCII", named("docs/readme.txt", FLAG_UTF8), "", 1252, "docs/readme.txt",
       "docs/readme.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CheckedContents got = contents_of({c.entry}, settings_for(c.code_page, c.name_encoding));
    const IntakeEntry& e = got.archive.entries.at(0);
    EXPECT_EQ(e.name, c.bytes);
    EXPECT_EQ(e.text, c.text);
    const NameFields f = written(e);
    EXPECT_EQ(f.name, c.bytes);
    EXPECT_FALSE(f.utf8_flag);
    // Written wherever the name is not plain ASCII; any field the archive had is gone.
    if (c.bytes == c.text) {
      EXPECT_FALSE(f.unicode_path);
    } else {
      EXPECT_EQ(f.unicode_path, c.text);
    }
  }
}

TEST(TargetCodePage, NamesThatCannotGoInAreRefusedWithTheReason) {
  const std::string jp = "日";  // two bytes in code page 932, three in UTF-8
  std::string jp_100, jp_101;
  for (int i = 0; i < 100; ++i) jp_100 += jp;
  jp_101 = jp_100 + jp;
  const struct {
    const char* label;
    FixtureEntry entry;
    const char* name_encoding;
    unsigned code_page;
    std::string error;  // the whole message; "(accepted)"
  } cases[] = {
      {"a character the code page lacks", named("日本語.txt", FLAG_UTF8), "", 1252,
       "'日本語.txt': U+65E5 '日' is not in code page 1252"},
      {"UTF-8 bytes from DOS read as CP437", named("café.txt"), "", 1252,
       "'caf├⌐.txt': U+251C '├' is not in code page 1252"},
      {"flag 11 on bytes that are not UTF-8", named("caf\xE9.txt", FLAG_UTF8), "", 1252,
       "'caf\\xE9.txt': its bytes are not UTF-8"},
      {"--name-encoding utf-8 on bytes that are not", named("caf\xE9.txt"), "utf-8", 1252,
       "'caf\\xE9.txt': its bytes are not UTF-8"},
      // The stub splits paths at every 0x5C byte, a double-byte character's second included.
      {"a second byte 0x5C", named("表.txt", FLAG_UTF8), "", 932,
       "'表.txt': U+8868 '表' ends in byte 0x5C in code page 932, which the self-extractor "
       "takes for a folder separator"},
      {"a second byte 0x5C, raw", named("\x95\\.txt"), "raw", 932,
       "'表.txt': U+8868 '表' ends in byte 0x5C in code page 932, which the self-extractor "
       "takes for a folder separator"},
      {"200 bytes in the code page", named(jp_100, FLAG_UTF8), "", 932, "(accepted)"},
      {"202 bytes in the code page", named(jp_101, FLAG_UTF8), "", 932,
       "entry name '" + jp_101.substr(0, 60) +
           "...' is 202 bytes long in code page 932; the "
           "stub takes names of at most 200"},
      {"201 ASCII bytes", named(std::string(201, 'n')), "", 1252,
       "entry name '" + std::string(60, 'n') +
           "...' is 201 bytes long; the stub takes names "
           "of at most 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        failure_of([&] { contents_of({c.entry}, settings_for(c.code_page, c.name_encoding)); }),
        c.error);
  }
}

TEST(TargetCodePage, NamesDifferingOnlyInCaseAsWindowsFoldsThem) {
  const struct {
    unsigned code_page;
    std::string first, second;
    bool clash;
  } cases[] = {
      {1252, "é.txt", "É.txt", true},
      {1252, "Ñandú/a.txt", "ñANDÚ/a.txt", true},
      {1252, "ÿ.txt", "Ÿ.txt", true},              // 0xFF and 0x9F
      {1252, "straße.txt", "STRASSE.txt", false},  // Windows folds a letter to a letter
      {932, "ａ.txt", "Ａ.txt", true},             // full-width forms
      {932, "ｱ.txt", "ア.txt", false},             // half- and full-width kana are two names
      {1251, "привет", "ПРИВЕТ", true},
      {1253, "άλφα.txt", "ΆΛΦΑ.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    const std::string got = failure_of([&] {
      contents_of({named(c.first, FLAG_UTF8), named(c.second, FLAG_UTF8)},
                  settings_for(c.code_page));
    });
    EXPECT_EQ(got, c.clash ? "entries '" + c.first + "' and '" + c.second +
                                 "' differ only in case; on Windows the later would overwrite "
                                 "the earlier"
                           : "(accepted)");
  }
}

TEST(TargetCodePage, EveryNameAndTextThatCannotGoInIsListedInOneError) {
  BuildSettings s = settings_for(1252);
  s.header.prompt = "¿Instalar 日本語?";
  s.header.caption = "caf\xE9";
  const std::string got = failure_of([&] {
    contents_of(
        {named("café.txt", FLAG_UTF8), named("日本語.txt", FLAG_UTF8), named("ελ/x.txt", FLAG_UTF8),
         named("É.txt", FLAG_UTF8), named("é.txt", FLAG_UTF8), named("../up.txt", FLAG_UTF8)},
        s);
  });
  EXPECT_EQ(got,
            "the self-extractor cannot hold these names and texts as they are (6):\n"
            "  --prompt: U+65E5 '日' is not in code page 1252\n"
            "  --caption: its bytes are not UTF-8\n"
            "  '日本語.txt': U+65E5 '日' is not in code page 1252\n"
            "  'ελ/x.txt': U+03B5 'ε' is not in code page 1252\n"
            "  entries 'É.txt' and 'é.txt' differ only in case; on Windows the later would "
            "overwrite the earlier\n"
            "  entry '../up.txt' climbs out of the destination folder; the stub would pass it "
            "over");
}

TEST(TargetCodePage, HeaderStringsAreWrittenInTheCodePageAndMeasuredInItsBytes) {
  const auto times = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const struct {
    unsigned code_page;
    std::string HeaderStrings::*field;
    std::string text;
    std::string bytes_or_error;  // the string's bytes in the block, or the error
  } cases[] = {
      {1252, &HeaderStrings::prompt, "¿Instalar Café 1.0?", "\xBFInstalar Caf\xE9 1.0?"},
      {932, &HeaderStrings::prompt, "日本語?", "\x93\xFA\x96{\x8C\xEA?"},
      {1252, &HeaderStrings::caption, times("é", 64), std::string(64, '\xE9')},
      {1252, &HeaderStrings::caption, times("é", 65), "--caption is 65 bytes long; at most 64 fit"},
      {932, &HeaderStrings::caption, times("日", 33), "--caption is 66 bytes long; at most 64 fit"},
      // Only the folder is a path, which the stub splits at 0x5C bytes.
      {932, &HeaderStrings::prompt, "表", "\x95\\"},
      {932, &HeaderStrings::folder, "C:\\表",
       "--folder: U+8868 '表' ends in byte 0x5C in code page 932, which the self-extractor "
       "takes for a folder separator"},
      {1250, &HeaderStrings::info, "Ünits", "\xDCnits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    SCOPED_TRACE(c.text);
    BuildSettings s = settings_for(c.code_page);
    s.header.*c.field = c.text;
    std::string got;
    try {
      const CheckedContents contents = contents_of({named("a.txt")}, s);
      const std::optional<HeaderStrings> back =
          decode_header_strings(contents.header.data(), contents.header.size());
      ASSERT_TRUE(back);
      got = (*back).*c.field;
    } catch (const ToolError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.bytes_or_error);
  }
}

// The record's blocks among all central headers: the first has one, the others none, and one
// the archive brought along is replaced.
TEST(TargetCodePage, TheCodePageIsRecordedInTheFirstCentralHeaderOnly) {
  Bytes stale;
  append16(stale, 1250);
  FixtureArchive a;
  a.entries = {named("one.txt"),
               with_central_extra(named("two.txt"), extra_block(EXTRA_CODE_PAGE, stale)),
               named("three.txt")};
  a.central_order = {1, 2, 0};
  const Bytes zip = make_zip(a);
  FileView view(zip);
  const CheckedContents got = take_in_contents(view, settings_for(932));
  for (size_t k = 0; k < got.archive.central_order.size(); ++k) {
    SCOPED_TRACE(k);
    const HeaderParts central =
        central_header_parts(got.archive.entries[got.archive.central_order[k]].central_header);
    const std::optional<unsigned> record =
        recorded_code_page(central.extra.data(), central.extra.size());
    EXPECT_EQ(record, k == 0 ? std::optional<unsigned>(932) : std::nullopt);
    EXPECT_EQ(find_extra_block(central.extra, EXTRA_CODE_PAGE).has_value(), k == 0);
  }
  // Read back only when whole and naming a known code page.
  const struct {
    Bytes extra;
    std::optional<unsigned> read;
  } records[] = {
      {extra_block(EXTRA_CODE_PAGE, {0xA4, 0x03}), 932},
      {extra_block(EXTRA_CODE_PAGE, {0xE4, 0x04, 0x00}), std::nullopt},
      {extra_block(EXTRA_CODE_PAGE, {0xD2, 0x04}), std::nullopt},  // 1234
      {extra_block(0x5044, {0xA4, 0x03}), std::nullopt},
  };
  for (const auto& r : records)
    EXPECT_EQ(recorded_code_page(r.extra.data(), r.extra.size()), r.read);
}

}  // namespace
