// The order of decisions for an entry: folders, the overwrite question, then the password.
#include <fstream>
#include <string>

#include "extract/extraction_state.h"
#include "tests/extract/engine_fixture.h"

namespace {

// Checks which question an entry meets first and what each answer does to the run and to the disk.
// A test packs entries made by file(), loads them, puts obstacles in their way with existing(),
// queues the boxes it expects and then extracts. The order matters: load() empties the output
// folder, so anything placed there earlier would be gone. The result of extract() and the texts
// read back show which entries were written.
class Decisions : public EngineTest {
 protected:
  void existing(const std::string& relative, const std::string& text) {
    // After load() not even the output folder exists, and an ofstream creates no folders.
    std::filesystem::create_directories((out() / relative).parent_path());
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

TEST_F(Decisions, TheQuestionNamesTheFullPathAndItsAnswersDecide) {
  // c.txt has no old file, so three entries raise only two questions; a No still lets the run go
  // on and end with 0.
  load({file("a.txt", "new a"), file("b.txt", "new b"), file("c.txt", "new c")});
  existing("a.txt", "old a");
  existing("b.txt", "old b");
  desktop::expect_box(IDYES, "File C:\\out\\a.txt already exists.  Overwrite file?");
  desktop::expect_box(IDNO, "File C:\\out\\b.txt already exists.");
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(read_out("a.txt"), "new a");
  EXPECT_EQ(read_out("b.txt"), "old b");
  EXPECT_EQ(read_out("c.txt"), "new c");
  // The type is compared as a whole, so adding an icon flag to the question would fail here.
  EXPECT_EQ(desktop::boxes()[0].type, static_cast<UINT>(MB_YESNOCANCEL));
}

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
  // The name belongs to a file entry, without a trailing slash, yet a folder stands in its place.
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
  with_descriptor.time = 0xA1B2;
  std::vector<ZipEntry> entries = {file("plain.txt", "via crc", "right"), with_descriptor};
  // Method 0 takes the decrypted bytes through the stored copy rather than the inflater.
  ZipEntry stored = file("stored.txt", std::string(100, 's'), "right");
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
  // A refused password ends the run at plain.txt, so the other two entries are reached only with
  // "right". That case must stay last: each load() empties the output folder, and the files read
  // after the loop are the ones it leaves.
  for (const auto& c : cases) {
    load(entries);
    extraction.password = const_cast<char*>(c.password);
    extraction.overwrite_without_prompt = TRUE;
    if (c.box) desktop::expect_box(IDOK, c.box);
    EXPECT_EQ(extract(), c.result) << (c.password ? c.password : "none");
    extraction.password = nullptr;
  }
  EXPECT_EQ(read_out("plain.txt"), "via crc");
  EXPECT_EQ(read_out("streamed.txt"), "via time");
  EXPECT_EQ(read_out("stored.txt"), std::string(100, 's'));
}

}  // namespace
