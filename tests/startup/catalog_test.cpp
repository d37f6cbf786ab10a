// The built-in catalog: its stored form, the loader's limits and failures, the OEM conversion,
// and the two dialog templates read back field by field.
#include "startup/catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "inflate/inflater.h"
#include "resources/catalog_data.h"
#include "resources/catalog_texts.h"
#include "resources/dialog_templates.h"
#include "startup/abort_point.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/zlib_helpers.h"

namespace {

// Loads the catalog and checks its texts, limits and failures against reference tables, zlib and
// the dialog layouts. The fixture gives the decoder its window, then counts the live heap blocks,
// so tests can show that a load leaves one block behind and a failure none. Loads go through
// under_abort_point, because a fatal error leaves the loader by a long jump instead of a return.
// The OEM tests need no fixture and set the desktop's conversion against the storing table. The
// template tests parse packed bytes with TemplateReader and compare the result with lists of
// controls.
class Catalog : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Start-up allocates the decoder's window before the catalog; it lives as long as the run.
    if (!inflater.sliding_window) {
      inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
    }
    // Counted once the window is in place, so the baseline includes it both in the test that
    // allocates it and in later ones that find it.
    blocks_before = desktop::live_blocks();
  }

  void TearDown() override {
    // Several tests leave their catalog loaded and count on this call. Others end with
    // catalog_block null, so release_catalog has to cope with that too.
    release_catalog();
    DesktopTest::TearDown();
  }

  // Runs `load` under an abort point: 0 when it returns, otherwise the unwind code.
  template <typename Load>
  static int under_abort_point(Load load) {
    AbortPoint point;
    // The point lives in this frame, so the global is cleared on both ways out; a jump through it
    // after the return would land in a dead frame.
    abort_point_in_force = &point;
    // Yields 0 on the direct call and a nonzero value when the loader jumps back here, which skips
    // the rest of load.
    if (PLATFORM_SETJMP(point.buffer) == 0) {
      load();
      abort_point_in_force = nullptr;
      return 0;
    }
    abort_point_in_force = nullptr;
    return unwind_code;
  }

  static int load_test_catalog(const Bytes& inflated, DWORD text_length) {
    // The stream belongs to this frame, outside the ones a jump abandons, so it is freed whether
    // or not the load succeeds.
    Bytes stream = zlib_deflate_raw(inflated, 9);
    return under_abort_point(
        [&] { load_catalog_from(stream.data(), static_cast<DWORD>(stream.size()), text_length); });
  }

  size_t blocks_before = 0;
};

// Searches by the stored index, not by position, so the order of catalog_texts does not matter. An
// unknown index fails the test but still returns a string, so the caller can go on.
std::string text_of(int index) {
  for (const CatalogText& entry : catalog_texts) {
    if (entry.index == index) return entry.text;
  }
  ADD_FAILURE() << "no message " << index;
  return "";
}

// Test catalogs: letters only, so that an overflow never happens to rewrite a guard unchanged.
Bytes letters(size_t size) {
  Bytes data(size);
  // Repeats the alphabet: offset 25 holds 'z' and offset 26 'a' again. Being ASCII, the letters
  // also pass through the OEM conversion unchanged.
  for (size_t i = 0; i < size; i++) data[i] = static_cast<uint8_t>('a' + i % 26);
  return data;
}

TEST_F(Catalog, BuiltInCatalogLoadsEveryTextInOrder) {
  ASSERT_EQ(under_abort_point(load_catalog), 0);
  ASSERT_NE(catalog_block, nullptr);
  // The work block and the decoder's tables are gone; only catalog_block stays.
  EXPECT_EQ(desktop::live_blocks(), blocks_before + 1);

  EXPECT_EQ(message_offsets[0], 0u);
  for (int n = 0; n < CATALOG_MESSAGE_COUNT; n++) {
    SCOPED_TRACE("message " + std::to_string(n));
    const char* text = catalog_text(n);
    size_t length = std::strlen(text);
    // Each text is followed directly by the next, with its closing zero counted: a five-letter
    // text moves the offset on by 6. For the last message this reads one entry beyond the
    // messages, which the offset table must therefore have.
    EXPECT_EQ(message_offsets[n + 1] - message_offsets[n], length + 1);
    EXPECT_EQ(text, text_of(n));
    for (size_t i = 0; i < length; i++) {
      EXPECT_LT(static_cast<unsigned char>(text[i]), 0x80) << "at " << i;
      EXPECT_NE(text[i], '\r') << "at " << i;
    }
  }
}

TEST_F(Catalog, TextsWithQuotesBlanksAndEscapesAreExact) {
  ASSERT_EQ(under_abort_point(load_catalog), 0);
  const struct {
    int index;
    const char* text;
  } cases[] = {
      {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
      {15, "Error changing to \"Unzip To\" folder"},
      {18, "\\TEMP"},
      {25, "When &done unzipping open: "},
      {26, ""},
      {30,
       "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer "
       "error."},
      {33, "Error in folder name specfied on the command line."},
      {38,
       "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the "
       "folder specified in the \"Unzip To Folder\" field. This folder will be created if it "
       "does not exist.\n\nYou can also unzip this file with a standard zip utility like Tarvex "
       "or PKUNZIP."},
      {39,
       "Zip file is damaged, truncated, or has been changed since it was created.   If you "
       "downloaded this file, try downloading again."},
      {44, ""},
      {50,
       "Zip contains filenames longer than are allowed by\nWindows. Tarvex Self-Extractor "
       "cannot process this\nZip file."},
  };
  for (const auto& c : cases) EXPECT_STREQ(catalog_text(c.index), c.text) << c.index;

  // The texts worded for this product keep the shape the dialogs rely on.
  std::string not_found = catalog_text(27);
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(not_found.rfind("Tarvex not found on your system.\n\n", 0), 0u) << not_found;
  for (int n : {27, 40, 43}) {
    std::string text = catalog_text(n);
    EXPECT_NE(text.find("www.tarvex.example"), std::string::npos) << n;
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << n;
  }
}

TEST_F(Catalog, MainTemplateEntryIsFollowedByZerosWithinTheBlock) {
  ASSERT_EQ(under_abort_point(load_catalog), 0);
  const BYTE* entry = reinterpret_cast<const BYTE*>(catalog_text(CATALOG_TEMPLATE_ENTRY));
  EXPECT_EQ(entry, catalog_block + message_offsets[CATALOG_TEMPLATE_ENTRY]);
  // Start-up copies 1,024 bytes from here into the dialog's block.
  EXPECT_LE(message_offsets[CATALOG_TEMPLATE_ENTRY] + MAIN_TEMPLATE_COPY_SIZE,
            unsigned{CATALOG_BLOCK_SIZE});
  Bytes expected = build_dialog_template(main_dialog_layout);
  ASSERT_EQ(expected.size(), size_t{MAIN_TEMPLATE_SIZE});
  EXPECT_EQ(Bytes(entry, entry + MAIN_TEMPLATE_SIZE), expected);
  // The stream itself supplies only TEMPLATE_TAIL_ZEROS bytes after the template; beyond those the
  // block must already hold zeros.
  for (const BYTE* p = entry + MAIN_TEMPLATE_SIZE; p < catalog_block + CATALOG_INFLATED_LIMIT;
       p++) {
    // ASSERT stops at the first stray byte instead of reporting every one after it.
    ASSERT_EQ(*p, 0) << "at " << p - catalog_block;
  }
}

TEST_F(Catalog, StoredFormKeepsItsOrderAndStreamsEndWhereTheirLengthsSay) {
  // The order being checked is the offset table, four zero bytes, the catalog stream, then the
  // password stream.
  const BYTE* base = reinterpret_cast<const BYTE*>(message_offsets);
  const BYTE* zeros = base + 4 * CATALOG_ENTRY_COUNT;
  EXPECT_EQ(Bytes(zeros, zeros + 4), Bytes(4, 0));
  EXPECT_EQ(catalog_stream, zeros + 4);
  // The length is rounded up to a multiple of 4: 5 becomes 8, while 8 stays 8.
  EXPECT_EQ(password_stream, catalog_stream + ((catalog_stream_length + 3) & ~3u));

  Bytes catalog(catalog_stream, catalog_stream + catalog_stream_length);
  ZlibInflated reference = zlib_inflate_raw(catalog);
  EXPECT_TRUE(reference.complete) << reference.message;
  // All input must be used up, so a length that takes in bytes after the final deflate block fails
  // here.
  EXPECT_EQ(reference.input_used, catalog.size());
  EXPECT_EQ(reference.output.size(), message_offsets[CATALOG_TEMPLATE_ENTRY] +
                                         size_t{MAIN_TEMPLATE_SIZE} + TEMPLATE_TAIL_ZEROS);

  // As the password dialog does it: into a 600-byte zero-filled block.
  Bytes block(600, 0);
  EXPECT_EQ(decode_into_memory(password_stream, password_stream_length, block.data(), 600),
            INFLATE_OK);
  Bytes expected = build_dialog_template(password_dialog_layout);
  // Padding the expected template to 600 bytes makes the comparison also prove that the decoder
  // wrote nothing but zeros behind it.
  expected.resize(600, 0);
  EXPECT_EQ(block, expected);
}

TEST_F(Catalog, InflatedSizeLimit) {
  // The largest size that loads, one byte more, one byte more than the work block holds, and a
  // size far beyond both.
  const struct {
    size_t inflated;
    bool loads;
  } cases[] = {{CATALOG_INFLATED_LIMIT, true},
               {CATALOG_INFLATED_LIMIT + 1, false},
               {CATALOG_BLOCK_SIZE + 1, false},
               {60000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inflated);
    Bytes inflated = letters(c.inflated);
    // Announced before the load, because the box comes up while the loader is still running.
    if (!c.loads) desktop::expect_box(IDOK, "header corrupt");
    // The simulated heap reports any write past the work block when the loader frees it.
    EXPECT_EQ(load_test_catalog(inflated, 100), c.loads ? 0 : int{UNWIND_FATAL});
    if (c.loads) {
      ASSERT_NE(catalog_block, nullptr);
      EXPECT_EQ(Bytes(catalog_block, catalog_block + c.inflated), inflated);
      release_catalog();
    } else {
      EXPECT_EQ(catalog_block, nullptr);
    }
    // Holds for both outcomes: a refused catalog must give back its work block and tables before
    // the jump.
    EXPECT_EQ(desktop::live_blocks(), blocks_before);
  }
}

TEST_F(Catalog, OemTextsReadBackInAnsiAndTheTemplateStaysAsStored) {
  // Two texts, then template bytes that would change if they were taken for OEM text.
  const Bytes inflated = {'c',  'a', 'f',  0x82, 0,    0xC4, 0xCD, 0xB3,
                          0x9F, 0,   0x82, 0x00, 0xC4, 0x25, 0xFF, 0x00};
  // Covers the two texts with their zeros, five bytes each, so the second starts at offset 5 and
  // the template at 10.
  const DWORD text_length = 10;
  ASSERT_EQ(load_test_catalog(inflated, text_length), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(catalog_block), "caf\xE9");
  EXPECT_STREQ(reinterpret_cast<char*>(catalog_block + 5), "-=|\x83");
  // The 0x82 at offset 10 has to stay 0x82, although the same byte in the first text became 0xE9.
  EXPECT_EQ(Bytes(catalog_block + text_length, catalog_block + inflated.size()),
            Bytes(inflated.begin() + text_length, inflated.end()));
}

TEST_F(Catalog, AllocationFailuresGiveTheHeaderCorruptMessage) {
  // An undisturbed load is measured first, so the number of its last allocation need not be
  // written down here.
  int before = desktop::calls_made(desktop::Call::allocation);
  ASSERT_EQ(under_abort_point(load_catalog), 0);
  // The work block comes first and catalog_block last; the decoder's tables lie between.
  int last = desktop::calls_made(desktop::Call::allocation) - before;
  release_catalog();

  // Failing the first allocation leaves nothing to undo; failing the last one requires everything
  // allocated before it to be released.
  for (int nth : {1, last}) {
    SCOPED_TRACE(nth);
    desktop::fail_call(desktop::Call::allocation, nth);
    desktop::expect_box(IDOK, "header corrupt");
    EXPECT_EQ(under_abort_point(load_catalog), int{UNWIND_FATAL});
    EXPECT_EQ(catalog_block, nullptr);
    EXPECT_EQ(desktop::live_blocks(), blocks_before);
  }
}

// ---- The conversion from the OEM code page, as the simulated desktop does it ----

TEST(OemToCharBuff, ConvertsExactlyTheGivenLengthInPlaceOrIntoAnotherBuffer) {
  char in_place[] = "\x82t\x81\0\x8E!";
  // The length of 5 takes in the embedded zero and the 0x8E behind it, so the conversion must go
  // by count and not stop at a zero.
  ASSERT_TRUE(OemToCharBuffA(in_place, in_place, 5));
  EXPECT_EQ(std::string(in_place, 6), std::string("\xE9t\xFC\0\xC4!", 6));  // '!' left as is

  const char source[] = "\xC9\xCD\xBB";
  char destination[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(OemToCharBuffA(source, destination, 3));
  // The remaining 'x' shows that no closing zero is added after the three converted bytes.
  EXPECT_EQ(std::string(destination, 4), "+=+x");
  EXPECT_STREQ(source, "\xC9\xCD\xBB");
}

// The build step stores with its own table and start-up reads back with the desktop's: every
// character that the two code pages share must survive the trip, in both directions.
TEST(OemToCharBuff, AgreesWithTheTableTheCatalogIsStoredWith) {
  int shared = 0;
  // Each value is tried twice, first as an OEM character and then as an ANSI one.
  for (int c = 0x80; c <= 0xFF; c++) {
    unsigned char oem = static_cast<unsigned char>(c);
    char ansi;
    OemToCharBuffA(reinterpret_cast<char*>(&oem), &ansi, 1);
    unsigned char back = static_cast<unsigned char>(ansi);
    // Line-drawing characters come back as plain ASCII, as 0xCD became '=' above, and have no way
    // back, so they are passed over.
    if (back >= 0x80) {
      EXPECT_EQ(ansi_to_oem(back), oem) << std::hex << c;
      shared++;
    }
    unsigned char stored = ansi_to_oem(oem);  // here c is an ANSI character
    // A zero from the storing table means there is nothing to convert back, and the character is
    // skipped.
    if (stored) {
      OemToCharBuffA(reinterpret_cast<char*>(&stored), &ansi, 1);
      EXPECT_EQ(static_cast<unsigned char>(ansi), c) << std::hex << c;
    }
  }
  EXPECT_GE(shared, 50);  // the accented letters and signs, not just a handful
}

// ---- The dialog templates, parsed as the dialog manager reads them ----

struct ParsedItem {
  uint32_t style, extended_style;
  int16_t x, y, cx, cy;
  uint16_t id;
  std::string class_name;  // "#128" and so on for an atom
  std::string text;
  uint16_t creation_data;
};

struct ParsedTemplate {
  uint32_t style, extended_style;
  int16_t x, y, cx, cy;
  // Each is read as a single word, which fits templates with no menu and the standard dialog
  // class.
  uint16_t menu, window_class;
  std::string title;
  uint16_t point_size;
  std::string face;
  std::vector<ParsedItem> items;
  size_t size;  // bytes up to the end of the last item
};

// Walks a template from its first byte, with every read moving at_ forward. It knows no end, so
// the caller must supply a complete template.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* bytes) : bytes_(bytes) {}
  uint16_t word() {
    uint16_t v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t dword() {
    // The low word is read in a statement of its own, because the operands of | may be evaluated
    // in either order. The bytes C4 00 C8 90 give 0x90C800C4.
    uint32_t low = word();
    return low | uint32_t{word()} << 16;
  }
  // The cast restores the sign: 0xFFFF reads as -1.
  int16_t coordinate() { return static_cast<int16_t>(word()); }
  // ASCII is all the templates hold; anything wider shows up as '?'.
  std::string text() {
    std::string s;
    for (uint16_t c = word(); c != 0; c = word()) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
  }
  // Moves up to the next multiple of 4, so 118 becomes 120 and 120 stays. It counts from the start
  // of the template, not from the memory address.
  void align() { at_ = (at_ + 3) & ~size_t{3}; }
  size_t at() const { return at_; }

 private:
  const BYTE* bytes_;
  size_t at_ = 0;
};

ParsedTemplate parse_template(const BYTE* bytes) {
  TemplateReader r(bytes);
  ParsedTemplate t{};
  t.style = r.dword();
  t.extended_style = r.dword();
  uint16_t count = r.word();
  t.x = r.coordinate();
  t.y = r.coordinate();
  t.cx = r.coordinate();
  t.cy = r.coordinate();
  t.menu = r.word();
  t.window_class = r.word();
  t.title = r.text();
  // Point size and face are present only under DS_SETFONT, bit 0x40 of the style, which both
  // templates set.
  t.point_size = r.word();
  t.face = r.text();
  for (int i = 0; i < count; i++) {
    // Aligning before an item, not after it, keeps padding out of t.size when the last item has
    // been read.
    r.align();
    ParsedItem item{};
    item.style = r.dword();
    item.extended_style = r.dword();
    item.x = r.coordinate();
    item.y = r.coordinate();
    item.cx = r.coordinate();
    item.cy = r.coordinate();
    item.id = r.word();
    uint16_t first = r.word();
    // After 0xFFFF comes the class ordinal. Otherwise the word just read is already the first
    // letter of the name: for "meter" it is 'm', and text() supplies "eter".
    item.class_name = first == 0xFFFF ? "#" + std::to_string(r.word()) : [&] {
      std::string name(1, static_cast<char>(first));
      return name + r.text();
    }();
    item.text = r.text();
    item.creation_data = r.word();
    t.items.push_back(item);
  }
  t.size = r.at();
  return t;
}

struct ExpectedItem {
  uint16_t id;
  const char* class_name;
  uint32_t style;
  int16_t x, y, cx, cy;
  const char* text;
};

void expect_items(const ParsedTemplate& t, const std::vector<ExpectedItem>& expected) {
  // Stops this helper before the loop could index past the shorter list; the calling test itself
  // carries on.
  ASSERT_EQ(t.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const ParsedItem& got = t.items[i];
    const ExpectedItem& want = expected[i];
    SCOPED_TRACE("control " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.class_name, want.class_name);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.extended_style, 0u);
    // The outer parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
              (std::vector<int>{want.x, want.y, want.cx, want.cy}));
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.creation_data, 0);
  }
}

// Ordinals in the form parse_template gives them: 0x80, 0x81 and 0x82 in decimal.
const char* const button = "#128";
const char* const edit = "#129";
const char* const label = "#130";

TEST_F(Catalog, MainDialogTemplateFromTheCatalogMatchesTheLayout) {
  ASSERT_EQ(under_abort_point(load_catalog), 0);
  ParsedTemplate t =
      parse_template(reinterpret_cast<const BYTE*>(catalog_text(CATALOG_TEMPLATE_ENTRY)));
  EXPECT_EQ(t.size, 642u);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ(t.extended_style, 0u);
  EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{94, 23, 230, 114}));
  EXPECT_EQ(t.menu, 0);
  EXPECT_EQ(t.window_class, 0);
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.face, "MS Sans Serif");
  // The items must come in this order too, since expect_items compares them by position.
  expect_items(t,
               {
                   {101, label, 0x50020080, 6, 6, 162, 24, ""},
                   {105, label, 0x50020000, 6, 32, 74, 8, "Unzip to &folder: "},
                   {106, edit, 0x50810080, 6, 40, 108, 12, ""},
                   {115, button, 0x50010000, 118, 39, 50, 14, "&Browse..."},
                   {102, button, 0x50010003, 6, 56, 161, 10, "&Overwrite files without prompting"},
                   {111, button, 0x50010003, 6, 70, 166, 10, ""},
                   {1, button, 0x50010001, 174, 6, 50, 14, "&Unzip"},
                   {113, button, 0x50010000, 174, 24, 50, 14, "Run &Tarvex"},
                   {2, button, 0x50010000, 174, 42, 50, 14, "&Close"},
                   {112, button, 0x50010000, 174, 60, 50, 14, "&About"},
                   {104, button, 0x50010000, 174, 78, 50, 14, "&Help"},
                   {103, label, 0x50020080, 17, 82, 153, 8, ""},
                   {109, label, 0x50020081, 0, 101, 230, 8, ""},
                   {201, "meter", 0x50800000, 6, 98, 218, 12, ""},
               });
}

TEST_F(Catalog, PasswordDialogTemplateFromItsStreamMatchesTheLayout) {
  Bytes block(600, 0);
  decode_into_memory(password_stream, password_stream_length, block.data(), 600);
  ParsedTemplate t = parse_template(block.data());
  // The last control starts at 368 and takes 38 bytes: 18 of fixed fields, 4 for the class
  // ordinal, 14 for "Cancel" with its zero and 2 for the creation-data size, which ends it at 406.
  EXPECT_EQ(t.size, 406u);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ(t.extended_style, 0u);
  EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{71, 71, 186, 76}));
  EXPECT_EQ(t.menu, 0);
  EXPECT_EQ(t.window_class, 0);
  EXPECT_EQ(t.title, "Tarvex Self-Extractor - Password");
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.face, "MS Sans Serif");
  expect_items(t, {
                      {401, label, 0x50020000, 6, 6, 174, 24,
                       "This self-extracting Zip file is password protected.\n\nPlease type the "
                       "&password:"},
                      {402, edit, 0x508100A0, 6, 38, 174, 12, ""},
                      {1, button, 0x50010001, 35, 56, 50, 14, "OK"},
                      {2, button, 0x50010000, 101, 56, 50, 14, "Cancel"},
                  });
}

}  // namespace
