// Every entry is tested before a self-extractor is written: names the stub would pass over or
// Windows would refuse, and data that disagrees with its CRC or sizes, are refused by name.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "builder/file_io.h"
#include "builder/self_extractor.h"
#include "builder/tool_error.h"
#include "builder/workers.h"
#include "builder/zip_encryption.h"
#include "builder/zip_format.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// Packs the entries into a zip in memory, offers it to make_self_extractor() and turns the result
// into one string: the ToolError's message, or "(accepted)" when nothing was thrown. A table can
// so hold a part of an error or "(accepted)" in the same column and test both with one find(). An
// exception that is not a ToolError is not caught and fails the test, so it cannot pass for a
// refusal.
std::string outcome(const std::vector<FixtureEntry>& entries, const std::string& password = "") {
  FixtureArchive a;
  a.entries = entries;
  BuildSettings settings;
  settings.password = password;
  try {
    make_self_extractor(built_stub(), make_zip(a), settings);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "(accepted)";
}

// The same check, the archive read from a file a piece at a time.
std::string outcome_from_file(const std::vector<FixtureEntry>& entries,
                              const std::string& password = "") {
  FixtureArchive a;
  a.entries = entries;
  TempDir dir;
  write_bytes(dir / "in.zip", make_zip(a));
  const InputFile zip(dir / "in.zip", "archive");
  FileView view(zip);
  BuildSettings settings;
  settings.password = password;
  try {
    // No stub is given here, in contrast to outcome(), so a message that comes back was raised
    // while the archive's contents were taken in.
    take_in_contents(view, settings);
  } catch (const ToolError& e) {
    return e.what();
  }
  return "(accepted)";
}

// Text that deflates to about half: megabytes of it are many read pieces, deflated too.
std::string long_text(size_t size) {
  std::string text;
  // The fixed start value gives the same text on every run, so sizes and offsets chosen in the
  // tests stay valid.
  uint32_t x = 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    // The top four bits pick one of 16 digits, so a character of 8 bits carries about 4 bits of
    // information; that is where the half comes from. The first step gives x = 0x41C67EA6, whose
    // top digit 4 appends '4'.
    text += "0123456789abcdef"[x >> 28];
    // Six other bits are all zero about once in 64 steps, which breaks the text into lines. The
    // newline is added after the size test, so the result can be one character longer than asked.
    if ((x >> 20 & 63) == 0) text += '\n';
  }
  return text;
}

FixtureEntry stored(const std::string& name, const std::string& text = "x") {
  return stored_entry(name, text);
}

// A stored entry encrypted with `password`, its check byte from the CRC.
FixtureEntry encrypted(const std::string& name, const std::string& text,
                       const std::string& password) {
  FixtureEntry e = stored_entry(name, text);
  // The check byte is the top byte of the CRC of the plain text. The header goes in front of the
  // text and both are encrypted in one run, because the cipher's keys depend on every byte before.
  Bytes data = encryption_header(static_cast<uint8_t>(e.crc >> 24));
  data.insert(data.end(), e.data.begin(), e.data.end());
  TraditionalCipher cipher(password);
  cipher.encrypt(data.data(), data.size());
  // Only the data is replaced: the CRC and the uncompressed size still describe the plain text.
  // The data is now longer than that size by the encryption header, a relation one of the size
  // cases below breaks.
  e.data = data;
  e.flags = FLAG_ENCRYPTED;
  return e;
}

// The entry comes in by value, so the change is made to a copy. One `deflated` entry can therefore
// serve many cases of a table without one case's damage reaching the next.
FixtureEntry with(FixtureEntry e, const std::function<void(FixtureEntry&)>& change) {
  change(e);
  return e;
}

TEST(EntryCheck, NamesTheStubWouldNotExtractAsWrittenAreRefused) {
  const struct {
    // A std::string rather than a char pointer, because the first name holds a NUL: built with its
    // length 4 it keeps all of "d/\0x", where a plain literal would end at "d/".
    std::string name;
    const char* message;
  } cases[] = {
      {std::string("d/\0x", 4), "holds a NUL byte"},
      {"../up.txt", "climbs out of the destination folder"},
      {"a/../../up.txt", "climbs out"},
      {"a/.. /up.txt", "climbs out"},
      {"/abs.txt", "is an absolute path"},
      {"\\abs.txt", "is an absolute path"},
      {"C:/drive.txt", "holds ':'"},
      {"C:drive.txt", "holds ':'"},
      {"file.txt:stream", "holds ':'"},
      {"CON", "the component 'CON', a device name"},
      {"docs/nul.txt", "the component 'nul.txt', a device name"},
      {"a/COM1/b.txt", "the component 'COM1'"},
      {"lpt9", "a device name"},
      {"conout$.log", "a device name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A harmless entry stands first, so the refusal must come from the second one: one bad name is
    // enough to refuse an archive that is otherwise fine.
    EXPECT_NE(outcome({stored("kept.txt"), stored(c.name)}).find(c.message), std::string::npos)
        << outcome({stored(c.name)});
  }
  EXPECT_NE(outcome({stored("")}).find("an empty name"), std::string::npos);
}

TEST(EntryCheck, FileNamesThatDifferOnlyInCaseAreRefused) {
  const struct {
    std::vector<std::string> names;
    const char* result;  // a part of the error, or "(accepted)"
  } cases[] = {
      {{"Readme.txt", "README.TXT"}, "'Readme.txt' and 'README.TXT' differ only in case"},
      {{"d/A.txt", "D\\a.txt"}, "differ only in case"},
      {{"café.txt", "CAFÉ.TXT"}, "differ only in case"},    // Windows folds accents too
      {{"name.txt", "name.txt. "}, "differ only in case"},  // and drops trailing dots
      {{"same.txt", "same.txt"}, "(accepted)"},  // the overwrite question decides, as listed
      {{"Docs/", "docs/a.txt"}, "(accepted)"},   // folders are only made once
      {{"a.txt", "b.txt"}, "(accepted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names[1]);
    std::vector<FixtureEntry> entries;
    for (const std::string& n : c.names) {
      // A name that ends in '/' is a folder and gets no data; the others get one byte.
      entries.push_back(stored(n, n.back() == '/' ? "" : "x"));
      // The accented names are spelled in UTF-8 in this source, and the flag says so. Without it
      // their bytes could be read in another code page and the case folding would be tried on
      // other letters.
      entries.back().flags |= FLAG_UTF8;
    }
    EXPECT_NE(outcome(entries).find(c.result), std::string::npos) << outcome(entries);
  }
}

// Several pairs are listed in both orders, since the clash does not depend on which entry comes
// first; the message names the file first either way. The last case shows that whole path
// components are compared: "x.txt" does not clash with the folder "x", although it begins with the
// same letter.
TEST(EntryCheck, ANameThatIsAFileAndAFolderIsRefused) {
  const struct {
    std::vector<FixtureEntry> entries;
    const char* result;  // a part of the error, or "(accepted)"
  } cases[] = {
      {{stored("x"), stored("x/y.txt")},
       "entry 'x' is a file and entry 'x/y.txt' needs a folder of the same name"},
      {{stored("x/y.txt"), stored("x")}, "entry 'x' is a file and entry 'x/y.txt' needs"},
      {{stored("y/", ""), stored("Y")}, "entry 'Y' is a file and entry 'y/' needs"},
      {{stored("x"), stored("X/", "")}, "entry 'x' is a file and entry 'X/' needs"},
      {{stored("a/b"), stored("A/B/c.txt")}, "entry 'a/b' is a file and entry 'A/B/c.txt' needs"},
      {{stored("ÉTÉ"), stored("été/x")}, "entry 'ÉTÉ' is a file"},  // folded as Windows folds
      {{stored("x. "), stored("x\\y")}, "entry 'x. ' is a file"},   // which drops trailing dots
      {{symbolic_link_entry("lnk", "target"), stored("lnk/f.txt")},
       "entry 'lnk' is a symbolic link, which the stub writes as a file, and entry 'lnk/f.txt' "
       "needs"},
      {{stored("Docs/", ""), stored("docs/a"), stored("DOCS/b")}, "(accepted)"},
      {{stored("x.txt"), stored("x/y.txt")}, "(accepted)"},
  };
  for (const auto& c : cases) {
    std::vector<FixtureEntry> entries = c.entries;
    for (FixtureEntry& e : entries) e.flags |= FLAG_UTF8;
    SCOPED_TRACE(entries[0].name + " " + entries[1].name);
    EXPECT_NE(outcome(entries).find(c.result), std::string::npos) << outcome(entries);
  }
}

TEST(EntryCheck, EveryNameProblemIsListedInOneError) {
  // Eight entries make four problems: 'x' against the folder x/ counts once although both 'x/a'
  // and 'x/b' need it, then 'CON', then 'Y' against 'y/', then 'z' against 'Z'.
  const std::string error = outcome({stored("x"), stored("x/a"), stored("x/b"), stored("CON"),
                                     stored("y/", ""), stored("Y"), stored("z"), stored("Z")});
  EXPECT_NE(error.find("as they are (4):"), std::string::npos) << error;
  for (const char* part : {"'x' is a file and entry 'x/a' needs", "'CON', a device name",
                           "'Y' is a file and entry 'y/' needs", "'z' and 'Z' differ only in case"})
    EXPECT_NE(error.find(part), std::string::npos) << part << "\n" << error;
}

// The two size faults show differently. Data that runs past the declared size is refused with that
// size alone, while data that ends early is reported with the count reached, such as 5000 against
// 6000. Each case changes one thing in an entry that is otherwise correct.
TEST(EntryCheck, DataThatDisagreesWithItsCrcOrSizesIsRefused) {
  const std::string text(5000, 'q');
  const FixtureEntry deflated = deflated_entry("d.bin", text);
  const struct {
    const char* what;
    FixtureEntry entry;
    const char* message;
  } cases[] = {
      {"stored, longer than declared",
       with(stored("s.bin", text), [](FixtureEntry& e) { e.uncompressed_size = 10; }),
       "'s.bin' gives more than its declared 10 bytes"},
      {"stored, shorter than declared",
       with(stored("s.bin", text), [](FixtureEntry& e) { e.uncompressed_size = 6000; }),
       "gives 5000 bytes, not its declared 6000"},
      {"stored, another CRC", with(stored("s.bin", text), [](FixtureEntry& e) { e.crc ^= 1; }),
       "has the CRC"},
      {"deflated, longer than declared",
       with(deflated, [](FixtureEntry& e) { e.uncompressed_size = 1000; }),
       "gives more than its declared 1000 bytes"},
      {"deflated, shorter than declared",
       with(deflated, [](FixtureEntry& e) { e.uncompressed_size = 5001; }),
       "gives 5000 bytes, not its declared 5001"},
      {"deflated, another CRC", with(deflated, [](FixtureEntry& e) { e.crc ^= 0x80000000u; }),
       "has the CRC"},
      {"deflated, cut short",
       with(deflated, [](FixtureEntry& e) { e.data.resize(e.data.size() / 2); }),
       "is damaged or cut short"},
      {"deflated, block type 3",
       with(deflated,
            [](FixtureEntry& e) {
              // Deflate reads bits from the lowest up: 0x07 has 1 for "last block" and then 11,
              // block type 3, which the format reserves. Inflating must fail on the very first
              // block.
              e.data = {0x07, 0x00};
            }),
       "is damaged or cut short"},
      // The stub reads on from where the stream ended: what follows would be taken as records.
      {"deflated, bytes after the stream",
       with(deflated, [](FixtureEntry& e) { e.data.insert(e.data.end(), 3000, 0x50); }),
       "has 3000 bytes after the end of its deflate data"},
      {"encrypted stored, sizes without room for the header",
       with(encrypted("e.bin", text, "pw"), [](FixtureEntry& e) { e.uncompressed_size += 1; }),
       "not its declared size and the encryption header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(outcome({stored("first.txt"), c.entry}).find(c.message), std::string::npos)
        << outcome({c.entry});
  }
}

// Without a password the data cannot be decrypted, so its CRC cannot be compared and only the
// sizes are. That is why the same changed entry is refused with the password and accepted without
// it.
TEST(EntryCheck, EncryptedDataIsTestedWithThePasswordWhenOneIsGiven) {
  const std::string text = "the secret text";
  const FixtureEntry good = encrypted("e.txt", text, "right");
  EXPECT_EQ(outcome({good}, "right"), "(accepted)");
  EXPECT_EQ(outcome({good}), "(accepted)");  // sizes only
  EXPECT_NE(outcome({good}, "wrong").find("the password does not open entry 'e.txt'"),
            std::string::npos);
  FixtureEntry changed = good;
  // The cipher combines its key stream with the data by XOR, so this flips the same bit in the
  // last plain byte and leaves the header and the sizes as they were.
  changed.data.back() ^= 0x20;  // the check byte still passes; the CRC cannot
  EXPECT_NE(outcome({changed}, "right").find("has the CRC"), std::string::npos);
  EXPECT_EQ(outcome({changed}), "(accepted)");
}

// Each piece of the data is decrypted, inflated and summed as it comes; a fault near a
// piece's end, or counted over several pieces, is found as in data read whole.
TEST(EntryCheck, DataOfManyReadPiecesIsCheckedAsAWhole) {
  const std::string text = long_text(3 << 20);
  const FixtureEntry deflated = deflated_entry("d.txt", text);
  // Guards the premise of the test: if the text deflated to much less, the data would no longer
  // span many read pieces, and the cut of 100000 bytes would no longer fall late in it.
  ASSERT_GT(deflated.data.size(), 1u << 20);
  // The case damaged in its last piece looks only for the entry's name, because a flipped byte in
  // deflate data may break a code, change the length or surface only in the CRC. The offsets
  // 1000000 and 2500000 lie well inside the text of 3145728 bytes.
  const struct {
    const char* what;
    FixtureEntry entry;
    std::string password;
    const char* message;
  } cases[] = {
      {"deflated", deflated, "", "(accepted)"},
      {"deflated, bytes after the stream, more than a piece of them",
       with(deflated, [](FixtureEntry& e) { e.data.insert(e.data.end(), 300000, 0x50); }), "",
       "has 300000 bytes after the end of its deflate data"},
      {"deflated, cut short",
       with(deflated, [](FixtureEntry& e) { e.data.resize(e.data.size() - 100000); }), "",
       "is damaged or cut short"},
      {"deflated, one byte more than declared",
       with(deflated, [](FixtureEntry& e) { e.uncompressed_size -= 1; }), "",
       "gives more than its declared"},
      {"deflated, damaged in its last piece",
       with(deflated, [](FixtureEntry& e) { e.data[e.data.size() - 5000] ^= 0x55; }), "",
       "'d.txt'"},
      {"stored, another CRC",
       with(stored("s.txt", text), [](FixtureEntry& e) { e.data[2500000] ^= 1; }), "",
       "has the CRC"},
      {"encrypted", encrypted("e.txt", text, "pw"), "pw", "(accepted)"},
      {"encrypted, changed in a later piece",
       with(encrypted("e.txt", text, "pw"), [](FixtureEntry& e) { e.data[1000000] ^= 1; }), "pw",
       "has the CRC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = outcome_from_file({stored("first.txt"), c.entry}, c.password);
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
  }
}

// The entries are checked side by side; the error is that of the first failing entry in the
// archive, however long it takes to find and whatever fails sooner after it.
TEST(EntryCheck, TheErrorIsThatOfTheFirstFailingEntry) {
  // The fault of this entry lies behind its stream, so all 3 MiB must be inflated before it can be
  // seen.
  FixtureEntry slow = deflated_entry("slow.txt", long_text(3 << 20));
  slow.data.insert(slow.data.end(), 3000, 0x50);
  std::vector<FixtureEntry> entries = {stored("first.txt"), slow};
  for (int i = 0; i < 20; i++) entries.push_back(stored("ok" + std::to_string(i) + ".txt"));
  // One stored byte with a wrong CRC is found at once. With several workers this failure can be
  // known long before that of slow.txt, yet it must not be the one reported.
  entries.push_back(with(stored("quick.txt"), [](FixtureEntry& e) { e.crc ^= 1; }));
  // One worker gives the order of the archive by itself; two and eight let later entries finish
  // first. All must give the same error.
  for (unsigned workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    set_worker_count(workers);
    const std::string got = outcome_from_file(entries);
    EXPECT_NE(got.find("entry 'slow.txt' has 3000 bytes after"), std::string::npos) << got;
  }
  // The count outlives this test, so it is reset for the tests that follow in the same process.
  // The expectations above do not return on failure, so this line is reached then too.
  set_worker_count(0);
}

}  // namespace
