// Packages that the builder refuses or never writes, changed after the build where the stub's CRC
// does not reach: "test" and "extract" fail where the stub fails, pass a password only where the
// stub would ask for one, and name the record a walk stopped at rather than blame a good file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder/byte_io.h"
#include "resources/plain_texts.h"
#include "startup/stub_config.h"
#include "tests/builder/stub_view.h"
#include "tests/builder/test_files.h"
#include "tests/builder/zip_fixture.h"

namespace {

std::string box(const std::string& text) {
  return std::string(program_caption) + ": " + text + "\n";
}

// The name the simulated desktop gives a host path.
std::string windows(const fs::path& path) {
  std::string name = "Z:" + path.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Every `from` in the bytes becomes `to`, of the same length; how many there were.
size_t replace_all(Bytes& bytes, const std::string& from, const std::string& to) {
  size_t changed = 0;
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end(); ++changed)
    std::copy(to.begin(), to.end(), at);
  return changed;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HostilePackage : public ::testing::Test {
 protected:
  // setup.exe from an archive of these entries; its bytes.
  Bytes build(const std::vector<FixtureEntry>& entries, const std::string& options) {
    FixtureArchive archive;
    archive.entries = entries;
    write_bytes(dir / "in.zip", make_zip(archive));
    const CommandResult r = run("build -o setup.exe --zip in.zip " + options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_bytes(dir / "setup.exe");
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments), dir.path());
  }
  TempDir dir;
};

TEST_F(HostilePackage, TestFailsWhereTheStubCannotMakeAFileOrAFolder) {
  const struct {
    const char* label;
    std::vector<FixtureEntry> entries;
    const char* from;        // a name part of the package as built...
    const char* to;          // ...and as changed after the build
    const char* made_first;  // the file complete before the stub fails
    const char* refused;     // the file it cannot create, below the folder
  } cases[] = {
      {"a file, then a file below it",
       {stored_entry("afile", "a file"), stored_entry("qfile/y.txt", "below")},
       "qfile/",
       "afile/",
       "afile",
       "afile\\y.txt"},
      {"a folder, then a file of its name in another case",
       {stored_entry("afold/", ""), stored_entry("afold/in.txt", "in"),
        stored_entry("zfold", "a file")},
       "zfold",
       "AFOLD",
       "afold/in.txt",
       "AFOLD"},
      {"a symbolic link, then a file below it",
       {symbolic_link_entry("alink", "target"), stored_entry("qlink/f.txt", "below")},
       "qlink/",
       "alink/",
       "alink",
       "alink\\f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes file = build(c.entries, "--overwrite");
    ASSERT_EQ(replace_all(file, c.from, c.to), 2u);  // the local and the central header
    write_bytes(dir / "setup.exe", file);

    const CommandResult tested = run("test setup.exe");
    EXPECT_EQ(tested.exit_code, 2);
    EXPECT_TRUE(has(tested.out, std::string("OK ") + c.made_first + "\n")) << tested.out;
    EXPECT_TRUE(has(tested.err,
                    box("Can't create output file: Z:\\sfxtool-test\\" + std::string(c.refused))))
        << tested.err;
    EXPECT_FALSE(has(tested.err, "is damaged")) << tested.err;

    fs::remove_all(dir.path() / "out");
    const CommandResult extracted = run("extract setup.exe -d out");
    EXPECT_EQ(extracted.exit_code, 2);
    EXPECT_TRUE(has(extracted.out, std::string("out/") + c.made_first + "\n")) << extracted.out;
    EXPECT_TRUE(has(extracted.err, box("Can't create output file: " + windows(dir.path() / "out") +
                                       "\\" + c.refused)))
        << extracted.err;
    EXPECT_FALSE(has(extracted.err, "is not complete")) << extracted.err;
  }
}

TEST_F(HostilePackage, APasswordIsUsedOnlyWhereTheStubWouldAskForOne) {
  fs::create_directories(dir.path() / "src");
  write_bytes(dir / "src/secret.txt", text_bytes("hidden"));
  ASSERT_EQ(run("build -o setup.exe --no-crc --password pw src").exit_code, 0);
  Bytes file = read_bytes(dir / "setup.exe");
  const StubView view = view_like_stub(file);
  ASSERT_TRUE(view.options & OPT_ENCRYPTED);
  put32(&file[view.block_at + CONFIG_OPTIONS], view.options & ~uint32_t{OPT_ENCRYPTED});
  write_bytes(dir / "setup.exe", file);

  const std::string note =
      "sfxtool: note: --password was not used: the self-extractor is not marked as encrypted, "
      "and the stub asks for a password only when it is\n";
  const struct {
    const char* arguments;
    bool noted;
  } cases[] = {
      {"test setup.exe --password pw", true},
      {"extract setup.exe -d out --password pw", true},
      {"extract setup.exe -d out", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(c.arguments);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(has(r.err, box("No password specified"))) << r.err;
    EXPECT_EQ(has(r.err, note), c.noted) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out/secret.txt"));
  }
}

void append64(Bytes& out, uint64_t v) {
  append32(out, static_cast<uint32_t>(v));
  append32(out, static_cast<uint32_t>(v >> 32));
}

// A ZIP64 end record and its locator, as a writer puts them in front of the end record of an
// archive with more entries than the end record can count.
Bytes zip64_end_records(uint64_t at) {
  Bytes b;
  append32(b, 0x06064B50);
  append64(b, 44);  // the size of the rest of the record
  append16(b, 45);  // made by
  append16(b, 45);  // needed
  append32(b, 0);   // this disk
  append32(b, 0);   // the directory's disk
  append64(b, 70000);
  append64(b, 70000);
  append64(b, 0);  // the directory's size and offset, not read by anyone here
  append64(b, 0);
  append32(b, 0x07064B50);
  append32(b, 0);
  append64(b, at);
  append32(b, 1);
  return b;
}

TEST_F(HostilePackage, AWalkStoppedByARecordItDoesNotReadNamesThatRecord) {
  const struct {
    const char* label;
    std::function<Bytes(uint64_t at)> records;
    const char* named;
  } cases[] = {
      {"ZIP64 end records", zip64_end_records, "a ZIP64 end record (signature 50 4B 06 06)"},
      {"bytes of no record", [](uint64_t) { return text_bytes("JUNK"); },
       "an unknown record (its first bytes 4A 55 4E 4B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes file = build({stored_entry("a.txt", "first"), stored_entry("b.txt", "last and whole")},
                       "--no-crc");
    const StubView view = view_like_stub(file);
    const Bytes records = c.records(view.end_record);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(view.end_record), records.begin(),
                records.end());
    put32(&file[view.block_at + CONFIG_END_RECORD],
          view.end_record + static_cast<uint32_t>(records.size()));
    write_bytes(dir / "setup.exe", file);
    const std::string stopped = "sfxtool: the walk stopped at offset " +
                                std::to_string(view.end_record) + " of the file, at " + c.named +
                                "\n";

    const CommandResult tested = run("test setup.exe");
    EXPECT_EQ(tested.exit_code, 2);
    EXPECT_EQ(tested.out, "OK a.txt\nOK b.txt\n");
    EXPECT_EQ(tested.err, box("Invalid ZIP header.  Possible cause: file transfer error.") +
                              stopped + "sfxtool: setup.exe fails the test\n");

    fs::remove_all(dir.path() / "out");
    const CommandResult extracted = run("extract setup.exe -d out");
    EXPECT_EQ(extracted.exit_code, 2);
    EXPECT_EQ(extracted.out, "out/a.txt\nout/b.txt\n");
    EXPECT_EQ(extracted.err, box("Invalid ZIP header.  Possible cause: file transfer error.") +
                                 stopped + "sfxtool: Unzip Aborted\n");
  }
}

}  // namespace
