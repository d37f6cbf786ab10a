// The record walker: what each record leads to, and the failure of each read and record.
#include <cstring>
#include <string>

#include "extract/extraction_state.h"
#include "startup/stub_config_block.h"
#include "tests/extract/engine_fixture.h"

namespace {

class Walker : public EngineTest {};

ZipEntry file(const std::string& name, const std::string& text, uint16_t method = 8) {
  ZipEntry e;
  e.name = name;
  e.data = text_bytes(text);
  e.method = method;
  return e;
}

ZipEntry folder_entry(const std::string& name) {
  ZipEntry e;
  e.name = name;
  e.method = 0;
  return e;
}

TEST_F(Walker, AnArchiveWithoutEntriesEndsAtOnce) {
  load(make_zip({}, "only a comment").bytes);
  EXPECT_EQ(extract(), 0);
  EXPECT_FALSE(std::filesystem::exists(out()));
  EXPECT_EQ(extraction.files_extracted, 0);
}

TEST_F(Walker, FilesAndFoldersComeOutInFileOrder) {
  ZipEntry descriptor = file("d/streamed.txt", "written without sizes first");
  descriptor.descriptor = true;
  ZipEntry deflated_folder = folder_entry("e/");
  deflated_folder.method = 8;
  deflated_folder.compressed = Bytes{0x03, 0x00};  // an empty deflate stream, passed over
  load({folder_entry("a/b/"), file("a/b/c.txt", "deflated text"), file("stored.bin", "raw", 0),
        file("x/y/z.txt", "folders made on the way"), descriptor, deflated_folder,
        file("empty.txt", "")});
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_TRUE(std::filesystem::is_directory(out() / "a/b"));
  EXPECT_EQ(read_out("a/b/c.txt"), "deflated text");
  EXPECT_EQ(read_out("stored.bin"), "raw");
  EXPECT_EQ(read_out("x/y/z.txt"), "folders made on the way");
  EXPECT_EQ(read_out("d/streamed.txt"), "written without sizes first");
  EXPECT_TRUE(std::filesystem::is_directory(out() / "e"));
  EXPECT_TRUE(std::filesystem::exists(out() / "empty.txt"));
  EXPECT_EQ(std::filesystem::file_size(out() / "empty.txt"), 0u);
  EXPECT_EQ(extraction.files_extracted, 5);
  EXPECT_EQ(desktop::open_files(), 1u);  // the archive itself
}

TEST_F(Walker, NamesThatWouldLeaveTheFolderArePassedOver) {
  load({file("../up.txt", "no"), file("a/../../up.txt", "no"), file("a/.. /up.txt", "no"),
        file("...\\up.txt", "no"), file("", "no name"), file("kept.txt", "yes")});
  EXPECT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(read_out("kept.txt"), "yes");
  EXPECT_EQ(extraction.files_extracted, 1);
  EXPECT_TRUE(strays().empty());
  EXPECT_FALSE(std::filesystem::exists(out() / "a"));  // nothing was made for them
}

TEST_F(Walker, NameLengthLimitHoldsForLocalAndCentralHeaders) {
  std::string longest(200, 'n');
  load({file(longest, "fits")});
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(read_out(longest), "fits");

  ZipLayout too_long = make_zip({file(std::string(201, 'n'), "")});
  load(too_long.bytes);
  desktop::expect_box(IDOK, "filenames longer than are allowed");
  EXPECT_EQ(extract(), 2);

  // A local header within the limit, its central header beyond it.
  ZipLayout central = make_zip({file("short", "x")});
  size_t name_length_at = central.central_offset + 28;
  central.bytes[name_length_at] = 201;
  load(central.bytes);
  desktop::expect_box(IDOK, "filenames longer than are allowed");
  EXPECT_EQ(extract(), 2);
}

TEST_F(Walker, RecordSignaturesBetweenRecords) {
  Bytes archive = make_zip({file("a.txt", "a")}).bytes;
  Bytes temporary = text_bytes("PK00");
  archive.insert(archive.begin(), temporary.begin(), temporary.end());
  load(archive);
  EXPECT_EQ(extract(), 0) << last_box();  // the temporary spanning marker is ignored

  for (std::string bad : {std::string("PK\7\x08"), std::string("XXXX")}) {
    Bytes damaged = make_zip({file("a.txt", "a")}).bytes;
    damaged.insert(damaged.begin(), bad.begin(), bad.end());
    load(damaged);
    desktop::expect_box(IDOK, "Invalid ZIP header.  Possible cause: file transfer error.");
    EXPECT_EQ(extract(), 2);
  }
}

// Each short read names its own code after the program's path.
TEST_F(Walker, EveryShortReadHasItsCode) {
  ZipEntry encrypted = file("secret.txt", "hidden", 0);
  encrypted.password = "pw";
  ZipLayout plain = make_zip({file("a.txt", "some text to deflate")});
  ZipLayout secret = make_zip({encrypted});
  struct Case {
    const char* name;
    const ZipLayout* zip;
    size_t keep;  // bytes of the archive kept
    int code;
  };
  const size_t local = plain.local_offsets[0];
  const Case cases[] = {
      {"entry name", &plain, local + 30 + 2, 1},
      {"entry data", &plain, local + 30 + 5 + 3, 2},
      {"local header", &plain, local + 4 + 10, 4},
      {"central header", &plain, plain.central_offset + 4 + 20, 6},
      {"end record", &plain, plain.end_offset + 4 + 5, 7},
      {"signature", &plain, plain.central_offset + 2, 9},
      {"encryption header", &secret, secret.local_offsets[0] + 30 + 10 + 5, 14},
  };
  for (const Case& c : cases) {
    Bytes cut(c.zip->bytes.begin(), c.zip->bytes.begin() + c.keep);
    load(cut);
    extraction.password = const_cast<char*>("pw");
    std::string expected =
        "Error reading C:\\SETUP.EXE.  Possible cause: bad disk or file "
        "transfer error. <" +
        std::to_string(c.code) + ">";
    desktop::expect_box(IDOK, expected);
    EXPECT_EQ(extract(), 2) << c.name;
    EXPECT_EQ(last_box(), expected) << c.name;
    extraction.password = nullptr;
  }
}

TEST_F(Walker, AnEncryptedEntryTooShortForItsHeaderIsDamaged) {
  ZipEntry encrypted = file("secret.txt", "hidden", 0);
  encrypted.password = "pw";
  encrypted.compressed_size = 11;
  load({encrypted});
  extraction.password = const_cast<char*>("pw");
  desktop::expect_box(IDOK, "<14>");
  EXPECT_EQ(extract(), 2);
  EXPECT_FALSE(std::filesystem::exists(out() / "secret.txt"));
  extraction.password = nullptr;
}

TEST_F(Walker, EntryFailuresLeaveWhatWasWritten) {
  ZipEntry method = file("bzip.bin", "data", 12);
  load({file("first.txt", "first"), method});
  desktop::expect_box(IDOK, "Unsupported compression method");
  EXPECT_EQ(extract(), 2);
  EXPECT_EQ(read_out("first.txt"), "first");
  EXPECT_TRUE(std::filesystem::exists(out() / "bzip.bin"));  // created, and left empty
  EXPECT_EQ(std::filesystem::file_size(out() / "bzip.bin"), 0u);

  ZipEntry bad_crc = file("bad.txt", "content", 0);
  bad_crc.crc = 0x12345678;
  load({bad_crc});
  desktop::expect_box(IDOK, "");
  EXPECT_EQ(extract(), 2);
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "ZIP damaged: file C:\\out\\bad.txt: Bad CRC %08x (should be 12345678).  Possible "
                "cause: file transfer error.",
                crc32_of(text_bytes("content")));
  EXPECT_EQ(last_box(), expected);
  EXPECT_EQ(read_out("bad.txt"), "content");  // the whole file stays
  EXPECT_EQ(desktop::open_files(), 1u);
}

TEST_F(Walker, AnArchiveStartThatCannotBeReachedIsAnIoError) {
  // 0xFFFFFFFF is what a failed seek answers, read as unsigned: it must still be a failure.
  for (DWORD start : {0x80000000u, 0xFFFFFFFFu}) {
    load({file("a.txt", "a")});
    const_cast<StubConfig&>(stub_config).archive_start = start;
    desktop::expect_box(IDOK, "I/O error on file.  Possible cause: file transfer error.");
    EXPECT_EQ(extract(), 2) << start;
    EXPECT_FALSE(std::filesystem::exists(out())) << start;
  }
}

// A name cut short by a NUL byte ("d/" NUL "x") reads as a folder entry; its data, here a whole
// local entry, is passed over as any folder's data is, whatever its sizes say, so that no file
// nobody was shown comes out of it.
TEST_F(Walker, AFolderEntrysDataIsAlwaysPassedOver) {
  ZipLayout inner = make_zip({file("smuggled.txt", "nobody was shown this", 0)});
  Bytes smuggled(inner.bytes.begin(), inner.bytes.begin() + inner.central_offset);
  const struct {
    std::string name;
    uint16_t method;
    uint32_t uncompressed;
  } cases[] = {
      {std::string("d/\0x", 4), 0, 0},     // the stored sizes disagree
      {std::string("d/\0x", 4), 0, 1000},  // a folder that claims content
      {"e/", 8, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uncompressed);
    ZipEntry holder = folder_entry(c.name);
    holder.method = c.method;
    holder.compressed = smuggled;
    holder.uncompressed_size = c.uncompressed;
    load({holder, file("after.txt", "the next entry")});
    ASSERT_EQ(extract(), 0) << last_box();
    EXPECT_FALSE(std::filesystem::exists(out() / "smuggled.txt"));
    EXPECT_EQ(read_out("after.txt"), "the next entry");
    EXPECT_EQ(extraction.files_extracted, 1);
  }
}

// A deflate stream that ends early in a long entry: the bytes after it, here a whole local entry
// beyond the first block read, are passed over with the rest of the data.
TEST_F(Walker, DataAfterADeflateStreamIsPassedOver) {
  ZipLayout inner = make_zip({file("smuggled.txt", "nobody was shown this", 0)});
  Bytes data = deflate_bytes(text_bytes("the listed text"));
  data.resize(4096, 0);  // past the first 2048-byte block
  data.insert(data.end(), inner.bytes.begin(), inner.bytes.begin() + inner.central_offset);
  ZipEntry listed = file("listed.txt", "the listed text");
  listed.compressed = data;
  load({listed, file("after.txt", "the next entry")});
  ASSERT_EQ(extract(), 0) << last_box();
  EXPECT_EQ(read_out("listed.txt"), "the listed text");
  EXPECT_EQ(read_out("after.txt"), "the next entry");
  EXPECT_FALSE(std::filesystem::exists(out() / "smuggled.txt"));
  EXPECT_EQ(extraction.files_extracted, 2);
}

TEST_F(Walker, HugeSizesFromDamagedHeadersNeverMoveTheWalkBack) {
  ZipEntry skipped = file("../x", "x");
  skipped.compressed_size = 0xFFFFFFF0u;  // read as a signed seek this would go back 16 bytes
  load({skipped, file("b.txt", "b")});
  desktop::expect_box(IDOK, "<9>");
  EXPECT_EQ(extract(), 2);
}

TEST_F(Walker, APressedUnzipAgainStartsFromTheArchivesStart) {
  load({file("a.txt", "a")});
  EXPECT_EQ(extract(), 0);
  extraction.overwrite_without_prompt = TRUE;
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(extraction.files_extracted, 1);
}

}  // namespace
