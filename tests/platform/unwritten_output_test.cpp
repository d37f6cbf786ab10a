// With output discarded the file calls answer as they answer when they write: what the program
// made is found again, and it cannot make a file where a folder is or below a file, nor a folder
// where any name is; and the disk is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/win32.h"
#include "tests/support/desktop_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Step {
  const char* call;  // "mkdir", "create" or "find"
  const char* path;
};

// The answer of one call: "made" or "refused"; what FindFirstFileA found, or "none".
std::string answer(const Step& step) {
  // Copied into a string so that == compares the text and not the pointers.
  const std::string call = step.call;
  if (call == "mkdir") return CreateDirectoryA(step.path, nullptr) ? "made" : "refused";
  if (call == "create") {
    const HFILE file = _lcreat(step.path, 0);
    if (file == HFILE_ERROR) return "refused";
    _lwrite(file, "data", 4);
    _lclose(file);
    // "made" rests on _lcreat alone, as the result of the write is not looked at. The handle is
    // closed before the next step runs.
    return "made";
  }
  // Whatever is neither "mkdir" nor "create" is taken as a find.
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(step.path, &found);
  if (search == INVALID_HANDLE_VALUE) return "none";
  FindClose(search);
  const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The name is the one the search reports, not the one asked for, so a difference in its case
  // between two runs shows in the answer.
  return std::string(folder ? "folder " : "file ") + found.cFileName;
}

std::vector<std::string> names_below(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).generic_string());
  // Directory iteration has no set order, so the names are sorted to let two listings be compared
  // with ==.
  std::sort(names.begin(), names.end());
  return names;
}

using UnwrittenOutput = DriveFolderTest;

TEST_F(UnwrittenOutput, AnswersAsARunThatWrites) {
  const struct {
    const char* label;
    std::vector<Step> steps;
  } cases[] = {
      {"a file, then a file and a folder below it",
       {{"create", "C:\\x"},
        {"create", "C:\\x\\y.txt"},
        {"mkdir", "C:\\x\\sub"},
        {"find", "C:\\X"},
        {"find", "C:\\x\\y.txt"}}},
      {"a folder, then a file of its name in another case",
       {{"mkdir", "C:\\y"}, {"create", "C:\\Y"}, {"find", "C:\\Y"}}},
      {"a folder made twice", {{"mkdir", "C:\\d"}, {"mkdir", "C:\\D"}}},
      {"a file made twice keeps its first name",
       {{"create", "C:\\f.txt"}, {"create", "C:\\F.TXT"}, {"find", "C:\\f.txt"}}},
      {"in a folder that is not there",
       {{"create", "C:\\none\\f"}, {"mkdir", "C:\\none\\sub"}, {"find", "C:\\none"}}},
      {"folders within folders",
       {{"mkdir", "C:\\a"},
        {"mkdir", "C:\\A\\b"},
        {"create", "C:\\a\\B\\c.txt"},
        {"find", "C:\\A\\B\\C.TXT"},
        {"find", "C:\\a\\b"},
        {"mkdir", "C:\\a\\b\\c.txt"}}},
      {"beside and over what the disk holds",
       {{"create", "C:\\disk.txt\\x"},
        {"mkdir", "C:\\DISK.TXT"},
        {"create", "C:\\diskdir"},
        {"create", "C:\\DiskDir\\new.txt"},
        {"find", "C:\\diskdir\\NEW.TXT"},
        {"mkdir", "C:\\diskdir\\sub"},
        {"create", "C:\\disk.txt"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Indexed by the discard flag: [0] holds the answers of the run that writes, [1] those of the
    // run that discards.
    std::vector<std::string> answers[2];
    for (bool discard : {false, true}) {
      // The writing run goes first and leaves its files behind, so each run rebuilds the same
      // disk: diskdir and disk.txt.
      fs::remove_all(root);
      fs::create_directories(root / "diskdir");
      // The temporary stream is closed at the end of this statement, so the text is in the file
      // before the steps run.
      std::ofstream(root / "disk.txt") << "on the disk";
      const std::vector<std::string> before = names_below(root);
      // The reset comes before the drive is mapped and the discard flag set, so that both hold for
      // the steps below.
      desktop::reset();
      desktop::map_drive('C', root.string());
      desktop::discard_output(discard);
      for (const Step& step : c.steps) answers[discard].push_back(answer(step));
      // The writing run is meant to change the disk, so only the discarding run is held to the
      // state before it.
      if (!discard) continue;
      EXPECT_EQ(names_below(root), before);
      // The listing compares names alone. The last case creates C:\disk.txt over the existing
      // file, which would show only in its content.
      std::ostringstream kept;
      kept << std::ifstream(root / "disk.txt").rdbuf();
      EXPECT_EQ(kept.str(), "on the disk");
    }
    // The cases spell out no answers: the writing run supplies the expected ones, one for each
    // step in order.
    EXPECT_EQ(answers[true], answers[false]);
  }
}

}  // namespace
