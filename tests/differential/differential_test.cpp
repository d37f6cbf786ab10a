// The simulated desktop answers as Windows does: the table of platform calls runs as a Win32
// program under Wine and as a host program on the simulated desktop, over the same scratch
// folder, and the two outputs must agree line by line, as must the names beyond ASCII that each
// leaves on the disk. The names of code page 932 run once more so, Wine in a Japanese locale.
// Where Wine itself does not answer as Windows does, the line is listed below with the reason,
// and the desktop gives the Windows answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace fs = std::filesystem;

namespace {

// Builds a scratch folder, runs the table of calls on the simulated desktop, builds the folder
// afresh and runs the same table under Wine. The two outputs are split into lines and paired by
// position, and each pair must name the same call. Equal lines must not be in the list below;
// lines that differ must be in it, with both answers exactly as listed. The list is looked up by
// the text of the call, so it depends on how the table program words its lines.
struct Listed {
  const char* call;     // the line up to " -> "
  const char* windows;  // what Windows answers, and so the desktop
  const char* wine;     // what Wine answers
  const char* reason;
};

// Calls and answers must match the printed text character for character, with <S> for the scratch
// folder and a length in place of a long path.
const Listed listed[] = {
    {"FindFirstFileA <S>\\dangling", "dangling file size 0", "none",
     "Windows finds a symbolic link whose target is missing (the link is a name in its folder); "
     "Wine looks through the link and finds nothing"},
    {"CreateDirectoryA <S>\\nul.txt", "FALSE", "TRUE",
     "Wine answers TRUE for a device name with an extension and makes nothing; Windows makes no "
     "folder of a device name either, and says so"},
    {"CreateDirectoryA <248 characters>", "FALSE", "TRUE",
     "Windows refuses folder paths of 248 characters or more (room for an 8.3 name below them); "
     "Wine has no such limit"},
    {"CreateDirectoryA <259 characters>", "FALSE", "TRUE", "as for 248 characters"},
    {"CreateDirectoryA <260 characters>", "FALSE", "TRUE", "as for 248 characters"},
    {"_lcreat <260 characters>", "HFILE_ERROR", "handle",
     "Windows refuses file paths of MAX_PATH (260) characters or more; Wine has no such limit"},
    {"DosDateTimeToFileTime 2100-02-29", "FALSE, left 1111111111111111",
     "022F9FC03DC34000, LocalFileTimeToFileTime -> TRUE 022F9FC03DC34000",
     "2100 is no leap year: Windows refuses 29 February 2100, Wine turns it into 1 March"},
    {"GetFullPathNameA \"a\\...\\b\"", "its length \"<S>\\b\" part \"b\"",
     "its length \"<S>\\a\\..\\b\" part \"b\"",
     "the desktop reads a component of dots and blanks with two dots or more as \"..\", the unsafe "
     "reading on purpose (the program passes such names over); Wine keeps it as a name"},
    {"GetFullPathNameA \"a\\.. \\b\"", "its length \"<S>\\b\" part \"b\"",
     "its length \"<S>\\a\\.. \\b\" part \"b\"", "as for \"a\\...\\b\""},
    {"GetDriveTypeA Z:\\tmp\\", "1", "3",
     "Windows takes only a drive's root and answers DRIVE_NO_ROOT_DIR for any other folder; Wine "
     "answers for the drive the folder is on"},
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A Win32 C runtime ends text lines with CR LF; without this, no line from Wine would equal
    // its host line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string call_of(const std::string& line) {
  return line.substr(0, line.find(" -> "));
}

std::string answer_of(const std::string& line) {
  // Splits at the first arrow, so a line that reports two calls keeps the second in its answer:
  // "DosDateTimeToFileTime 2100-02-29 -> X, LocalFileTimeToFileTime -> TRUE X" gives everything
  // after the first " -> ".
  size_t at = line.find(" -> ");
  return at == std::string::npos ? "" : line.substr(at + 4);
}

const Listed* listed_for(const std::string& call) {
  for (const Listed& l : listed) {
    if (call == l.call) return &l;
  }
  return nullptr;
}

// A scratch folder as both runs need it: empty but for three symbolic links, one dangling and
// two pointing out of it, and two files whose host names hold characters that code page 1252
// lacks (932 has one of them).
fs::path fresh_scratch() {
  const fs::path base = SFX_DIFFERENTIAL_DIR;
  const fs::path scratch = base / "scratch";
  const fs::path outside = base / "outside";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  fs::create_directories(outside);
  std::ofstream(outside / "outside.txt", std::ios::binary) << "outside\n";
  fs::create_symlink("no-such-target", scratch / "dangling");
  fs::create_directory_symlink(outside, scratch / "outside");
  fs::create_symlink(outside / "outside.txt", scratch / "outside_file");
  std::ofstream(scratch / "snow\u2603.txt", std::ios::binary) << "snow";
  std::ofstream(scratch / "cjk\u65e5\u672c.txt", std::ios::binary) << "cjk";
  return scratch;
}

// The host names beyond ASCII that a run left in the scratch folder, sorted, shown byte by byte:
// the names the program wrote as Wine and the desktop put them on the disk.
std::string names_beyond_ascii(const fs::path& scratch) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    const std::string name = entry.path().lexically_relative(scratch).string();
    for (unsigned char c : name) {
      if (c < 0x80) continue;
      names.push_back(name);
      break;
    }
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) {
    for (unsigned char c : name) {
      char shown[8];
      std::snprintf(shown, sizeof shown, c < 0x80 ? "%c" : "\\x%02X", c);
      text += shown;
    }
    text += "\n";
  }
  return text;
}

class Differential : public e2e::WineTest {
 protected:
  // Runs the table on the desktop and under Wine, each over a fresh scratch folder, with
  // `arguments` after the folder, and compares the two line by line and by what each left on
  // the disk.
  static void compare_runs(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& wine_environment = {}) {
    const fs::path scratch_host = fresh_scratch();
    const std::string scratch = e2e::windows_path(scratch_host);
    std::vector<std::string> host_argv = {PLATFORM_CALLS_HOST, scratch};
    host_argv.insert(host_argv.end(), arguments.begin(), arguments.end());
    e2e::RunResult host = e2e::run_program(host_argv);
    ASSERT_TRUE(host.succeeded()) << host.status_text() << "\n" << host.errors;
    const std::string host_names = names_beyond_ascii(scratch_host);

    fresh_scratch();
    std::vector<std::string> wine_argv = {e2e::win32_program("platform_calls.exe"), scratch};
    wine_argv.insert(wine_argv.end(), arguments.begin(), arguments.end());
    e2e::RunResult wine = e2e::WineSession::shared().run(wine_argv, 60, wine_environment);
    ASSERT_TRUE(wine.succeeded()) << wine.status_text() << "\n" << wine.errors;
    EXPECT_EQ(host_names, names_beyond_ascii(scratch_host))
        << "the names beyond ASCII on the disk after the desktop's run, then after Wine's";

    const std::vector<std::string> on_host = lines_of(host.output);
    const std::vector<std::string> on_wine = lines_of(wine.output);
    ASSERT_EQ(on_host.size(), on_wine.size()) << "host:\n"
                                              << host.output << "\nwine:\n"
                                              << wine.output;
    ASSERT_FALSE(on_host.empty());

    size_t differ = 0;
    for (size_t i = 0; i < on_host.size(); i++) {
      const std::string& h = on_host[i];
      const std::string& w = on_wine[i];
      ASSERT_EQ(call_of(h), call_of(w)) << "line " << i + 1;
      const Listed* l = listed_for(call_of(w));
      if (h == w) {
        EXPECT_EQ(l, nullptr) << "listed as a difference, but both answer alike: " << h;
        continue;
      }
      differ++;
      if (!l) {
        ADD_FAILURE() << "the desktop and Wine differ:\n  host: " << h << "\n  wine: " << w;
        continue;
      }
      EXPECT_EQ(answer_of(h), l->windows) << "the desktop must give the Windows answer: " << h;
      EXPECT_EQ(answer_of(w), l->wine) << "Wine's answer changed: " << w;
    }
    std::printf(
        "differential: %zu calls compared, %zu differ, each listed as one where Wine does "
        "not answer as Windows does\n",
        on_host.size(), differ);
  }
};

TEST_F(Differential, TheDesktopAnswersEveryCallAsWindowsDoes) {
  compare_runs({});
}

// Wine runs in code page 932 from a Japanese locale; the table's first line says it did.
TEST_F(Differential, NamesInCodePage932AreWhatWindowsMakesOfThem) {
  std::string failure;
  const std::vector<std::string> japanese = e2e::code_page_932_environment(&failure);
  ASSERT_FALSE(japanese.empty()) << failure;
  compare_runs({"932"}, japanese);
}

}  // namespace
