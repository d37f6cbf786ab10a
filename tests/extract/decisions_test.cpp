// The order of decisions for an entry: folders, the overwrite question, then the password.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "tests/extract/engine_fixture.h"

namespace {

// Runs whole extractions over small in-memory archives and checks which check comes first for an
// entry and how each outcome ends the run. A test loads its entries, prepares the output folder,
// names the message boxes it expects with the answer to give, and then calls extract(). The result
// tells the endings apart: 0 for a run that reached its end, even with entries declined, 1 for
// Cancel and 2 for an error. What is on disk afterwards shows how far the run got.
class Decisions : public EngineTest {
 protected:
  void existing(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((out() / relative).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // extract() looks at the file.
    std::ofstream(out() / relative) << text;
  }
};

ZipEntry file(const std::string& name, const std::string& text, const std::string& password = "") {
  ZipEntry e;
  e.name = name;
  e.data = text_bytes(text);
  e.password = password;
  return e;
}

// One run covers three paths: Yes replaces a.txt, No keeps b.txt, and c.txt, which does not exist
// yet, is written without a question. Declining an entry still counts as success, hence 0.
TEST_F(Decisions, TheQuestionNamesTheFullPathAndItsAnswersDecide) {
  load({file("a.txt", "new a"), file("b.txt", "new b"), file("c.txt", "new c")});
  existing("a.txt", "old a");
  existing("b.txt", "old b");
  desktop::expect_box(IDYES, "File C:\\out\\a.txt already exists.  Overwrite file?");
  desktop::expect_box(IDNO, "File C:\\out\\b.txt already exists.");
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(read_out("a.txt"), "new a");
  EXPECT_EQ(read_out("b.txt"), "old b");
  EXPECT_EQ(read_out("c.txt"), "new c");
  // The whole type value is compared, so an added icon or default-button flag would fail here too.
  EXPECT_EQ(desktop::boxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL));
}

// The question comes at the second of three entries, so the test sees both sides of Cancel:
// first.txt stays, and third.txt is never reached.
TEST_F(Decisions, CancelEndsTheRunWithOneAndKeepsEarlierFiles) {
  load({file("first.txt", "1"), file("second.txt", "2"), file("third.txt", "3")});
  existing("second.txt", "old");
  desktop::expect_box(IDCANCEL, "second.txt");
  EXPECT_EQ(extract(), 1);
  EXPECT_EQ(read_out("first.txt"), "1");
  EXPECT_EQ(read_out("second.txt"), "old");
  EXPECT_FALSE(std::filesystem::exists(out() / "third.txt"));
}

TEST_F(Decisions, AnExistingFolderOfTheSameNameRaisesTheQuestionToo) {
  load({file("taken", "x")});
  std::filesystem::create_directories(out() / "taken");
  desktop::expect_box(IDNO, "taken already exists");
  EXPECT_EQ(extract(), 0);
}

TEST_F(Decisions, OverwritingWithoutPromptAsksNothing) {
  load({file("a.txt", "new")});
  existing("a.txt", "old");
  extraction.overwrite_without_prompt = TRUE;
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(read_out("a.txt"), "new");
}

// A file that Windows will not open for writing (read-only), or a folder that takes no new name,
// ends the run with the message for what could not be made; the file keeps what it held.
TEST_F(Decisions, AReadOnlyFileOrFolderEndsTheRunWithItsMessage) {
  namespace fs = std::filesystem;
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // The execute bits keep the folder searchable, so names in it can still be looked up and only
  // creating one is refused.
  const fs::perms read_only_folder =
      read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const struct {
    const char* name;
    std::vector<ZipEntry> entries;
    bool read_only_file;  // else the target folder is read-only
    const char* box;
  } cases[] = {
      {"a read-only file answered Yes",
       {file("a.txt", "new a"), file("b.txt", "new b")},
       true,
       "Can't create output file: C:\\out\\a.txt"},
      {"a file into a read-only folder",
       {file("a.txt", "new a")},
       false,
       "Can't create output file: C:\\out\\a.txt"},
      {"a folder into a read-only folder",
       {file("sub/c.txt", "c")},
       false,
       "Could not create \"C:\\out\\sub\" - unzip operation cancelled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.entries);
    // Each case starts from an empty place, so b.txt or sub found later can only come from its own
    // run.
    fs::remove_all(out());
    if (c.read_only_file) {
      existing("a.txt", "old a");
      fs::permissions(out() / "a.txt", read_only);
      desktop::expect_box(IDYES, "a.txt already exists");
    } else {
      fs::create_directories(out());
      fs::permissions(out(), read_only_folder);
    }
    desktop::expect_box(IDOK, c.box);
    EXPECT_EQ(extract(), 2);
    // The last box is the one to check, because the read-only file case shows the overwrite
    // question first.
    EXPECT_EQ(desktop::boxes().back().type, static_cast<UINT>(MB_ICONERROR));
    // Write permission has to come back before the next case can clear the folder.
    fs::permissions(out(), fs::perms::owner_all);
    if (c.read_only_file) {
      EXPECT_EQ(read_out("a.txt"), "old a");
      EXPECT_EQ(fs::status(out() / "a.txt").permissions(), read_only);
    }
    // In the first case b.txt follows the entry that failed, so its absence shows that the run
    // stopped there.
    EXPECT_FALSE(fs::exists(out() / "b.txt")) << "the run went on";
    EXPECT_FALSE(fs::exists(out() / "sub"));
    if (c.read_only_file)
      fs::permissions(out() / "a.txt", fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(Decisions, AnEntryDeclinedAtTheQuestionIsNeverPasswordTested) {
  // No password was given, so testing it would stop the run with "No password specified".
  load({file("locked.txt", "secret", "pw"), file("open.txt", "open")});
  existing("locked.txt", "mine");
  desktop::expect_box(IDNO, "locked.txt");
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(read_out("locked.txt"), "mine");
  EXPECT_EQ(read_out("open.txt"), "open");
}

TEST_F(Decisions, PasswordsAreTestedAgainstTheCheckByte) {
  ZipEntry with_descriptor = file("streamed.txt", "via time", "right");
  with_descriptor.descriptor = true;  // checked against the time's high byte
  // The two bytes of this time differ, so a check against the low byte, 0xB2, would not pass for
  // one against 0xA1.
  with_descriptor.time = 0xA1B2;
  std::vector<ZipEntry> entries = {file("plain.txt", "via crc", "right"), with_descriptor};
  ZipEntry stored = file("stored.txt", std::string(100, 's'), "right");
  // Method 0 stores the data uncompressed, so decryption is also tested without inflating.
  stored.method = 0;
  entries.push_back(stored);
  const struct {
    const char* password;
    int result;
    const char* box;
  } cases[] = {
      {nullptr, 2, "No password specified"},
      {"wrong", 2, "Incorrect password specified"},
      {"right", 0, nullptr},
  };
  for (const auto& c : cases) {
    load(entries);
    extraction.password = const_cast<char*>(c.password);
    // Files left by an earlier pass must not raise the overwrite question, as only the password
    // box is expected.
    extraction.overwrite_without_prompt = TRUE;
    if (c.box) desktop::expect_box(IDOK, c.box);
    EXPECT_EQ(extract(), c.result) << (c.password ? c.password : "none");
    extraction.password = nullptr;
  }
  // These contents come from the last case, the only one with the right password.
  EXPECT_EQ(read_out("plain.txt"), "via crc");
  EXPECT_EQ(read_out("streamed.txt"), "via time");
  EXPECT_EQ(read_out("stored.txt"), std::string(100, 's'));
}

}  // namespace
