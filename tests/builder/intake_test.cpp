// ZIP intake: each refusal names its cause; accepted archives keep their data untouched.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "builder/file_io.h"
#include "builder/self_extractor.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

// Everything take_in_zip makes of the archive, or its refusal.
std::string intake_of(FileView& view) {
  try {
    const IntakeArchive a = take_in_zip(view);
    std::ostringstream out;
    const auto bytes = [&](const Bytes& b) {
      for (uint8_t x : b) out << ' ' << int{x};
      out << '\n';
    };
    for (const IntakeEntry& e : a.entries) {
      out << e.name << ' ' << e.data_offset << ' ' << e.crc << ' ' << e.compressed_size << ' '
          << e.uncompressed_size << ' ' << e.method << e.encrypted << e.descriptor;
      bytes(e.local_header);
      bytes(e.central_header);
    }
    for (size_t i : a.central_order) out << i << ' ';
    out << a.dropped_prefix << ' ' << a.total_uncompressed << a.any_encrypted;
    bytes(a.comment);
    return out.str();
  } catch (const ToolError& e) {
    return e.what();
  }
}

// The records are read from a file a window at a time, each record copied before the next is
// read: windows of every size, down to one byte, give what the archive held whole gives.
void expect_the_same_through_small_windows(const Bytes& zip) {
  FileView whole(zip);
  const std::string expected = intake_of(whole);
  TempDir dir;
  write_bytes(dir / "in.zip", zip);
  const InputFile file(dir / "in.zip", "archive");
  for (size_t window : {1, 7, 300, 4096}) {
    SCOPED_TRACE(window);
    FileView view(file, window);
    EXPECT_EQ(intake_of(view), expected);
  }
}

// Feeds ZIP archives, built from fixtures or by command-line tools, to make_self_extractor and
// checks the outcome in two table-driven suites and a separate Python test. Rows of the refusals
// table supply finished bytes, and refusal turns the thrown ToolError into text that must contain
// the row's message. Rows of the accepted table supply a FixtureArchive instead, because its
// entries serve twice: as input to the build and as the reference for what view_like_stub finds in
// the result. Both tables hold functions, so an archive is made when its test runs.
std::string refusal(const Bytes& zip) {
  try {
    make_self_extractor(built_stub(), zip, BuildSettings());
  } catch (const ToolError& e) {
    return e.what();
  }
  // Contains none of the expected messages, so an archive that is accepted fails the search and
  // shows up by this word.
  return "(accepted)";
}

// Two small valid entries, the second one deflated, as the base of most damaged archives.
FixtureArchive two_entries() {
  FixtureArchive a;
  a.entries = {stored_entry("first.txt", "first entry\n"),
               deflated_entry("sub/second.txt", std::string(500, 'z'))};
  return a;
}

// Builds the archive, then changes bytes through the record positions.
Bytes damaged(FixtureArchive a, const std::function<void(Bytes&, const FixtureLayout&)>& damage) {
  // make_zip fills the layout while writing, so damage runs afterwards and must overwrite in
  // place: inserting or removing a byte would shift the records behind it away from their recorded
  // positions.
  FixtureLayout layout;
  Bytes zip = make_zip(a, layout);
  damage(zip, layout);
  return zip;
}

Bytes with_entry(FixtureEntry e) {
  FixtureArchive a;
  a.entries = {e};
  return make_zip(a);
}

// Runs command in a fresh folder that holds f, the numbers 1 to 2000 on separate lines; the
// command must leave its archive there as in.zip. A missing tool gives empty bytes.
Bytes from_tool(const char* tool, const std::string& command) {
  if (!have_tool(tool)) return {};
  TempDir dir;
  const CommandResult r = run_shell("seq 1 2000 > f && " + command, dir.path());
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; the failure
  // is recorded and the read still happens.
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.err;
  return read_bytes(dir / "in.zip");
}

struct Refusal {
  const char* label;
  std::function<Bytes()> make;
  const char* message;  // a part of the error
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.label;
}

const Refusal refusals[] = {
    {"text_file", [] { return text_bytes("just a few words, no archive"); }, "not a ZIP archive"},
    {"empty_file", [] { return Bytes(); }, "not a ZIP archive"},
    {"stray_bytes_after_end_record",
     [] {
       Bytes zip = make_zip(two_entries());
       for (char c : std::string("junk")) zip.push_back(static_cast<uint8_t>(c));
       return zip;
     },
     "4 stray bytes after its end of central directory record"},
    {"zip64_forced", [] { return from_tool("zip", "zip -q -fz in.zip f"); }, "ZIP64"},
    {"zip64_from_stdin_to_file", [] { return from_tool("zip", "zip -q - - < f > in.zip"); },
     "ZIP64"},
    {"zip64_extra_in_central_directory",
     [] {
       FixtureEntry e = stored_entry("a.txt", "abc");
       e.central_extra = extra_block(EXTRA_ZIP64, Bytes(8, 0));
       return with_entry(e);
     },
     "ZIP64"},
    {"zip64_size_marker_in_central_directory",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         // All ones in a 32-bit size field is ZIP64's sign that the real value sits in an extra
         // block. No such block is added here, so the marker must be noticed by itself.
         put32(&z[l.central_headers[1] + CH_UNCOMPRESSED], 0xFFFFFFFF);
       });
     },
     "ZIP64"},
    {"bzip2", [] { return from_tool("7z", "7z a -tzip -mm=BZip2 in.zip f >/dev/null"); },
     "compressed with BZip2"},
    {"aes", [] { return from_tool("7z", "7z a -tzip -mem=AES256 -psecret in.zip f >/dev/null"); },
     "AES encryption"},
    {"strong_encryption_flag",
     [] {
       // Forty bytes exceed the 12-byte encryption header, which keeps the refusal for too little
       // encrypted data out of play.
       FixtureEntry e = stored_entry("a.txt", std::string(40, 'a'));
       e.flags = FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION;
       return with_entry(e);
     },
     "strong encryption"},
    {"split_archive",
     [] {
       // Random bytes do not compress, so 150000 of them cannot fit in two 64 KiB parts (131072
       // bytes) and the archive is split further. in.zip is the last part, the one with the end
       // record.
       return from_tool("zip", "head -c 150000 /dev/urandom > big && zip -q -s 64k in.zip big");
     },
     "more than one disk"},
    {"name_of_201_bytes", [] { return with_entry(stored_entry(std::string(201, 'n'), "x")); },
     "is 201 bytes long"},
    {"empty_name", [] { return with_entry(stored_entry("", "x")); }, "empty name"},
    {"directory_with_data", [] { return with_entry(stored_entry("folder/", "data")); },
     "directory entry 'folder/' holds data"},
    {"encrypted_entry_shorter_than_its_header",
     [] {
       FixtureEntry e = stored_entry("a.txt", "0123456789");
       e.flags = FLAG_ENCRYPTED;
       return with_entry(e);
     },
     "shorter than its encryption header"},
    {"gap_between_records",
     [] {
       FixtureArchive a = two_entries();
       a.entries[0].after = text_bytes("hello");
       return make_zip(a);
     },
     "'first.txt' is followed by 5 bytes that belong to no record"},
    {"gap_before_central_directory",
     [] {
       FixtureArchive a = two_entries();
       a.entries[1].after = Bytes(3, 0);
       return make_zip(a);
     },
     "is followed by 3 bytes"},
    {"descriptor_disagrees",
     [] {
       FixtureArchive a = two_entries();
       // The 16-byte form is a signature, the CRC and two sizes of 4 bytes apiece. It ends where
       // the second local header starts, so its CRC begins 12 bytes before that header.
       a.entries[0] = streamed(a.entries[0], Descriptor::signed16);
       return damaged(a, [](Bytes& z, const FixtureLayout& l) {
         // The descriptor's CRC, right after the first entry's data.
         put32(&z[l.local_headers[1] - 12], 0x12345678);
       });
     },
     "data descriptor of entry 'first.txt'"},
    {"local_name_differs",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         z[l.local_headers[0] + LOCAL_SIZE] = 'F';
       });
     },
     "names a different entry"},
    {"local_size_differs",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         put32(&z[l.local_headers[1] + LH_UNCOMPRESSED], 499);
       });
     },
     "disagrees with the central directory"},
    {"central_offset_misses_local_header",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         put32(&z[l.central_headers[0] + CH_LOCAL_OFFSET], 1);
       });
     },
     "local header of entry 'first.txt' is missing"},
    {"two_entries_share_a_local_header",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         // Offset 0 belongs to first.txt. The names would clash as well, so the expected message
         // also settles that sharing is reported ahead of the name mismatch.
         put32(&z[l.central_headers[1] + CH_LOCAL_OFFSET], 0);
       });
     },
     "share one local header"},
    {"central_directory_outside_the_file",
     [] {
       return damaged(two_entries(), [](Bytes& z, const FixtureLayout& l) {
         // Far past the end of this small file, yet different from 0xFFFFFFFF, which would be
         // taken as a ZIP64 marker.
         put32(&z[l.end_record + ER_DIRECTORY_OFFSET], 0x7FFFFFFF);
       });
     },
     "outside the file"},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameWhatTheStubCannotExtract) {
  const Bytes zip = GetParam().make();
  // A failed tool command has already been recorded by from_tool; going on would add a second,
  // misleading failure about the message.
  if (::testing::Test::HasFailure()) return;
  EXPECT_NE(refusal(zip).find(GetParam().message), std::string::npos) << refusal(zip);
}

TEST_P(Refusals, AreTheSameThroughAFileReadInSmallWindows) {
  const Bytes zip = GetParam().make();
  if (::testing::Test::HasFailure()) return;
  expect_the_same_through_small_windows(zip);
}

INSTANTIATE_TEST_SUITE_P(Archives, Refusals, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) {
                           return std::string(i.param.label);
                         });

// Archives that need work before the stub can walk them, and what must come out.
struct Accepted {
  const char* label;
  std::function<FixtureArchive()> make;
  std::function<void(const BuiltSelfExtractor&, const StubView&)> check;
};

void PrintTo(const Accepted& a, std::ostream* os) {
  *os << a.label;
}

// With true, stored offsets count from the start of the file; with false they count from the start
// of the archive and are 100 too small for the file as it stands.
FixtureArchive with_prefix(bool offsets_count_prefix) {
  FixtureArchive a = two_entries();
  a.prefix = Bytes(100, 0xCC);
  a.offsets_count_prefix = offsets_count_prefix;
  return a;
}

// An encrypted entry whose data the builder never looks into; only its framing matters.
FixtureEntry encrypted_streamed() {
  FixtureEntry e = stored_entry("secret.bin", std::string(30, 's'));
  e.flags = FLAG_ENCRYPTED;
  e.uncompressed_size = 30 - 12;  // the data holds the encryption header
  return streamed(e, Descriptor::unsigned12);
}

const Accepted accepted[] = {
    {"prefix_with_offsets_from_the_archive", [] { return with_prefix(false); },
     [](const BuiltSelfExtractor& b, const StubView&) { EXPECT_EQ(b.dropped_prefix, 100u); }},
    {"prefix_with_offsets_from_the_file", [] { return with_prefix(true); },
     [](const BuiltSelfExtractor& b, const StubView&) { EXPECT_EQ(b.dropped_prefix, 100u); }},
    {"descriptors_of_both_forms_dropped",
     [] {
       FixtureArchive a = two_entries();
       a.entries[0] = streamed(a.entries[0], Descriptor::unsigned12);
       a.entries[1] = streamed(a.entries[1], Descriptor::signed16);
       return a;
     },
     [](const BuiltSelfExtractor&, const StubView& v) {
       for (const WalkedEntry& e : v.entries) EXPECT_EQ(e.flags & FLAG_DESCRIPTOR, 0) << e.name;
     }},
    {"encrypted_streamed_keeps_a_signed_descriptor",
     [] {
       FixtureArchive a = two_entries();
       a.entries.insert(a.entries.begin() + 1, encrypted_streamed());
       return a;
     },
     [](const BuiltSelfExtractor& b, const StubView& v) {
       ASSERT_EQ(v.entries.size(), 3u);
       // The flag matters for decryption: with it set, common readers compare the last byte of the
       // encryption header with the file time rather than the CRC, so clearing it could make a
       // right password look wrong.
       EXPECT_EQ(v.entries[1].flags & FLAG_DESCRIPTOR, FLAG_DESCRIPTOR);
       EXPECT_EQ(v.entries[1].crc, encrypted_streamed().crc);
       EXPECT_TRUE(b.config.options & OPT_ENCRYPTED);
     }},
    {"name_of_200_bytes",
     [] {
       FixtureArchive a;
       a.entries = {stored_entry(std::string(200, 'n'), "x")};
       return a;
     },
     [](const BuiltSelfExtractor&, const StubView& v) {
       ASSERT_EQ(v.entries.size(), 1u);
       EXPECT_EQ(v.entries[0].name.size(), 200u);
     }},
    {"no_entries", [] { return FixtureArchive(); },
     [](const BuiltSelfExtractor& b, const StubView& v) {
       EXPECT_TRUE(v.entries.empty());
       // With no local headers and an empty central directory, the end record is the first thing
       // in the archive.
       EXPECT_EQ(b.config.end_record_offset, b.config.archive_start);
     }},
    {"central_order_differs_from_file_order",
     [] {
       FixtureArchive a = two_entries();
       a.entries.push_back(stored_entry("third.txt", "3"));
       // The central directory lists third.txt first although its data lies last in the file. The
       // test therefore has to match entries by name, not by position.
       a.central_order = {2, 0, 1};
       return a;
     },
     [](const BuiltSelfExtractor&, const StubView& v) { EXPECT_EQ(v.entries.size(), 3u); }},
    {"comments_kept",
     [] {
       FixtureArchive a = two_entries();
       a.comment = "archive comment";
       a.entries[0].comment = "entry comment";
       return a;
     },
     [](const BuiltSelfExtractor&, const StubView& v) {
       EXPECT_EQ(std::string(v.comment.begin(), v.comment.end()), "archive comment");
     }},
};

class Normalised : public ::testing::TestWithParam<Accepted> {};

TEST_P(Normalised, StubWalksItAndTheDataIsUntouched) {
  const FixtureArchive archive = GetParam().make();
  BuiltSelfExtractor built;
  BuildSettings settings;
  settings.allow_empty = true;  // the archive of no entries, as --allow-empty takes it
  ASSERT_NO_THROW(built = make_self_extractor(built_stub(), make_zip(archive), settings));
  const StubView view = view_like_stub(built.file);
  ASSERT_EQ(view.entries.size(), archive.entries.size());
  for (const FixtureEntry& f : archive.entries) {
    bool found = false;
    for (const WalkedEntry& w : view.entries)
      if (w.name == f.name) {
        found = true;
        EXPECT_EQ(w.data, f.data) << f.name;
        EXPECT_EQ(w.crc, f.crc) << f.name;
        EXPECT_EQ(w.uncompressed_size, f.uncompressed_size) << f.name;
      }
    EXPECT_TRUE(found) << f.name;
  }
  GetParam().check(built, view);
}

TEST_P(Normalised, TheSameThroughAFileReadInSmallWindows) {
  expect_the_same_through_small_windows(make_zip(GetParam().make()));
}

INSTANTIATE_TEST_SUITE_P(Archives, Normalised, ::testing::ValuesIn(accepted),
                         [](const ::testing::TestParamInfo<Accepted>& i) {
                           return std::string(i.param.label);
                         });

// The end record is searched for from the file's end, over the longest comment, through
// windows that may cut a signature in two.
TEST(EndRecord, IsFoundInTheFileAsInTheArchiveHeldWhole) {
  FixtureArchive commented = two_entries();
  // A record in the comment that does not reach the comment's end.
  commented.comment = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "comment";
  FixtureArchive longest = two_entries();
  longest.comment = std::string(0xFFFF, 'c');
  Bytes padded = make_zip(two_entries());
  padded.resize(padded.size() + 10240, 0);  // as a writer that blocks its output pads it
  Bytes zeros(70000, 0);
  const struct {
    const char* what;
    Bytes zip;
    const char* outcome;  // a part of intake_of's line
  } cases[] = {
      {"a comment holding a record's signature", make_zip(commented), "first.txt"},
      {"a comment of the longest length", make_zip(longest), "sub/second.txt"},
      {"zeros after the end record", padded, "first.txt"},
      {"zeros alone", zeros, "not a ZIP archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileView whole(c.zip);
    EXPECT_NE(intake_of(whole).find(c.outcome), std::string::npos) << intake_of(whole);
    expect_the_same_through_small_windows(c.zip);
  }
}

// Python's reader agrees, including on the entry comment that the stub never reads.
TEST(Rewriting, PythonReadsTheRewrittenArchive) {
  if (!have_tool("python3")) return;
  FixtureArchive a = with_prefix(false);
  a.entries[0] = streamed(a.entries[0], Descriptor::unsigned12);
  a.entries[0].comment = "entry comment";
  a.comment = "archive comment";
  TempDir dir;
  write_bytes(dir / "out.exe",
              make_self_extractor(built_stub(), make_zip(a), BuildSettings()).file);
  const CommandResult r = run_shell(
      "python3 -c \"import zipfile; z = zipfile.ZipFile('out.exe'); assert z.testzip() is None; "
      "print(z.comment.decode(), z.infolist()[0].comment.decode(), "
      "z.read('sub/second.txt').decode())\"",
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // print joins its three arguments with spaces and ends with a newline. infolist()[0] is
  // first.txt, the entry that got the comment.
  EXPECT_EQ(r.out, "archive comment entry comment " + std::string(500, 'z') + "\n");
}

}  // namespace
