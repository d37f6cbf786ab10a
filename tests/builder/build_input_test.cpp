// What build takes in from folders: never its own output, never nothing unless asked, and every
// name problem of a tree in one error.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/builder/test_files.h"

namespace {

class BuildInput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "self");
    write_bytes(dir / "self/a.txt", text_bytes("a"));
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments), dir.path());
  }
  // The names info lists as the package's entries.
  std::vector<std::string> entries(const std::string& package) {
    const CommandResult r = run("info " + package);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    const size_t table = r.out.find("  method ");
    size_t at = r.out.find('\n', table) + 1;
    while (at < r.out.size() && r.out.compare(at, 2, "  ") == 0) {
      const size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      names.push_back(line.substr(line.rfind(' ') + 1));
      at = end + 1;
    }
    return names;
  }
  TempDir dir;
};

// However -o spells the output, a later build into the folder it packs leaves it out, and a
// temporary file that a killed build left beside it too; anything else is taken in.
TEST_F(BuildInput, TheOutputAndItsTemporaryFilesAreNeverTakenIn) {
  ASSERT_EQ(run("build -o self/SETUP.EXE self").exit_code, 0);
  write_bytes(dir / "self/.SETUP.EXE.sfxtool-0badf00d", text_bytes("left by a killed build"));
  write_bytes(dir / "self/.SETUP.EXE.sfxtool-mine", text_bytes("not the tool's"));
  for (const char* output : {"self/SETUP.EXE", "./self/../self/SETUP.EXE", "link/SETUP.EXE"}) {
    SCOPED_TRACE(output);
    fs::remove(dir.path() / "link");
    fs::create_directory_symlink(dir.path() / "self", dir.path() / "link");
    const CommandResult r = run(std::string("build -o ") + output + " self");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("sfxtool: note: left out 'self/SETUP.EXE', this build's output\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("left out 'self/.SETUP.EXE.sfxtool-0badf00d', a temporary file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entries("self/SETUP.EXE"),
              (std::vector<std::string>{".SETUP.EXE.sfxtool-mine", "a.txt"}));
  }
}

// A set of disks has its temporaries beside its folder, named for it: a later build of the
// folder that holds the set leaves out those that a killed build left there.
TEST_F(BuildInput, TheTemporariesBesideASetAreNeverTakenIn) {
  fs::create_directories(dir.path() / "self/.set.sfxtool-0badf00d/disk1");
  write_bytes(dir / "self/.set.sfxtool-0badf00d/disk1/SETUP.ZIP", text_bytes("a killed build's"));
  write_bytes(dir / "self/.set.sfxtool-12345678", text_bytes("a killed build's joined archive"));
  const CommandResult r = run("build -o self/set --span 64k self");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("left out 'self/.set.sfxtool-0badf00d', a temporary folder"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("left out 'self/.set.sfxtool-12345678', a temporary file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("self/set: 1 entry on 1 disk"), std::string::npos) << r.out;
}

TEST_F(BuildInput, ASetOfDisksIsNeverTakenIntoItself) {
  fs::create_directories(dir.path() / "self/disks");
  const CommandResult r = run("build -o self/disks --span 64k self");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("left out 'self/disks', this build's output folder"), std::string::npos)
      << r.err;
  const CommandResult extracted = run("extract self/disks/disk1/SETUP.EXE -d out");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(extracted.out, "out/a.txt\n");
}

TEST_F(BuildInput, NothingToPackIsRefusedUnlessAllowed) {
  fs::create_directories(dir.path() / "empty");
  fs::create_directories(dir.path() / "only-folders/sub");
  write_bytes(dir / "none.zip",
              Bytes{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* input;
    const char* refusal;  // nullptr: built
  } cases[] = {
      {"empty", "the folder holds no file and no folder: its self-extractor would unzip nothing"},
      {"empty empty", "the folders hold no file and no folder"},
      {"--zip none.zip", "the archive holds no entries: its self-extractor would unzip nothing"},
      {"only-folders", nullptr},  // a folder is an entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove(dir.path() / "out.exe");
    const CommandResult refused = run(std::string("build -o out.exe ") + c.input);
    if (!c.refusal) {
      EXPECT_EQ(refused.exit_code, 0) << refused.err;
      continue;
    }
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-empty"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "out.exe"));
    const CommandResult allowed = run(std::string("build -o out.exe --allow-empty ") + c.input);
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
    EXPECT_NE(allowed.out.find("0 entries"), std::string::npos) << allowed.out;
  }
  // What is left out does not count: a folder that holds only the output is empty.
  ASSERT_EQ(run("build -o only-folders/sub/SETUP.EXE --allow-empty empty").exit_code, 0);
  const CommandResult r = run("build -o only-folders/sub/SETUP.EXE only-folders/sub");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no file and no folder besides what was left out"), std::string::npos)
      << r.err;
}

// Each kind of problem a tree's names can have, every one in the one error of one run.
TEST_F(BuildInput, EveryNameProblemOfATreeComesInOneError) {
  const char* names[] = {"tree/CON.txt",     "tree/a?b",         "tree/dot./x",    "tree/blank /y",
                         "tree/back\\slash", "tree/Docs/1",      "tree/docs/2",    "tree/Same.txt",
                         "tree/same.txt",    "tree/esc\x1B.txt", "tree/wide-ж.txt"};
  for (const char* name : names) {
    fs::create_directories((dir.path() / name).parent_path());
    write_bytes(dir / name, text_bytes("x"));
  }
  write_bytes(dir / ("tree/" + std::string(201, 'l')), text_bytes("long"));
  const CommandResult r = run("build -o out.exe --codepage 1250 tree");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  for (const char* problem :
       {"(10):\n", "'CON.txt', a device name", "'a?b' holds '?'", "'dot./' ends in a dot",
        "'blank /' ends in a dot or blank", "'back\\slash' holds '\\'",
        "'Docs/' and 'docs/' differ", "'Same.txt' and 'same.txt' differ",
        "the control character 0x1B", "is 201 bytes long", "'wide-ж.txt'"})
    EXPECT_NE(r.err.find(problem), std::string::npos) << problem << "\n" << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "out.exe"));
}

}  // namespace
