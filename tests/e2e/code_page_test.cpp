// The real stub under Wine on packages with names and a prompt beyond ASCII: what the packager
// wrote on Linux is what the user gets on disk and on the screen, in code page 1252 from folders
// and from the archives of the common ZIP tools, and in code page 932 in a Japanese session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Every file and folder below `root`, relative, in order: the names as the host has them, UTF-8.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

void make_files(const fs::path& src, const std::vector<std::string>& names) {
  fs::remove_all(src);
  for (const std::string& name : names) {
    fs::create_directories((src / name).parent_path());
    std::ofstream(src / name, std::ios::binary) << "the file " << name << "\r\n";
  }
}

void run_or_fail(const std::vector<std::string>& argv, const fs::path& directory = {}) {
  RunOptions options;
  options.directory = directory.string();
  const RunResult r = run_program(argv, options);
  ASSERT_TRUE(r.succeeded()) << argv[0] << ": " << r.errors << r.output;
}

class CodePages : public WineTest {
 protected:
  fs::path case_folder(const std::string& name) {
    const fs::path folder = WineSession::shared().work_dir() / "code-pages" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  // Runs the package unattended; it asks its prompt first. The box's text as the stub showed
  // it (bytes of the session's code page) comes back, and the names it wrote are compared.
  std::string run_package(const fs::path& program, const fs::path& out, const std::string& shot,
                          const DriveOptions& options = {}) {
    DriveResult r = drive(script({"start \"" + windows_path(program) + "\"", "wait-box 30", "read",
                                  "snap " + snapshot(shot), "press OK", "wait-exit 60"}),
                          options);
    EXPECT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
    EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
    EXPECT_FALSE(keep_snapshot(shot).empty());
    EXPECT_TRUE(fs::is_directory(out)) << r.report();
    return r.transcript.first("box")["text"];
  }
};

const std::vector<std::string> kLatinNames = {"café.txt", "Ñandú/pluma.txt"};
const std::string kLatinPrompt = "¿Instalar Café 1.0?";
const std::string kLatinPromptIn1252 = "\xbfInstalar Caf\xe9 1.0?";

TEST_F(CodePages, FolderNamesAndPromptArriveAsWrittenIn1252) {
  const fs::path folder = case_folder("folder-1252");
  make_files(folder / "src", kLatinNames);
  const fs::path out = folder / "out", program = folder / "SETUP.EXE";
  run_or_fail({SFXTOOL_PATH, "build", "-o", program.string(), "--auto", "--folder",
               windows_path(out), "--prompt", kLatinPrompt, (folder / "src").string()});
  EXPECT_EQ(run_package(program, out, "prompt-1252"), kLatinPromptIn1252);
  EXPECT_EQ(tree(out), tree(folder / "src"));
}

// The archives of the common tools say their names' encoding in three ways: nothing (Info-ZIP's
// zip on Unix: raw UTF-8), the UTF-8 flag (Python, 7-Zip).
TEST_F(CodePages, ArchivesOfTheCommonToolsArriveAsWrittenIn1252) {
  struct Producer {
    const char* name;
    std::vector<std::string> command;  // run in the source folder, making ../in.zip
  };
  const Producer producers[] = {
      {"zip", {"zip", "-q", "-r", "../in.zip", "."}},
      {"python",
       {"python3", "-c",
        "import os, zipfile\n"
        "with zipfile.ZipFile('../in.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for d, _, fs in sorted(os.walk('.')):\n"
        "        for f in sorted(fs): z.write(os.path.join(d, f)[2:])\n"}},
      {"7z", {"7z", "a", "-tzip", "-bd", "-bso0", "../in.zip", "."}},
  };
  for (const Producer& p : producers) {
    SCOPED_TRACE(p.name);
    const fs::path folder = case_folder(std::string("zip-1252-") + p.name);
    make_files(folder / "src", kLatinNames);
    run_or_fail(p.command, folder / "src");
    const fs::path out = folder / "out", program = folder / "SETUP.EXE";
    run_or_fail({SFXTOOL_PATH, "build", "-o", program.string(), "--auto", "--folder",
                 windows_path(out), "--prompt", kLatinPrompt, "--zip",
                 (folder / "in.zip").string()});
    EXPECT_EQ(run_package(program, out, std::string("prompt-1252-") + p.name), kLatinPromptIn1252);
    std::vector<std::string> files;
    for (const std::string& name : tree(out)) {
      if (fs::is_regular_file(out / name)) files.push_back(name);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"café.txt", "Ñandú/pluma.txt"}));
  }
}

TEST_F(CodePages, JapaneseNamesAndPromptArriveWholeIn932) {
  const std::vector<std::string> environment = code_page_932_environment();
  if (environment.empty()) GTEST_SKIP() << "e2e: skipped: no Japanese locale can be made here";
  const fs::path folder = case_folder("folder-932");
  make_files(folder / "src", {"日本語.txt", "資料/説明.txt"});
  const fs::path out = folder / "out", program = folder / "SETUP.EXE";
  run_or_fail({SFXTOOL_PATH, "build", "-o", program.string(), "--codepage", "932", "--auto",
               "--folder", windows_path(out), "--prompt", "日本語のファイルを展開しますか?",
               (folder / "src").string()});
  DriveOptions options;
  options.environment = environment;
  // 日本語のファイルを展開しますか? in code page 932
  EXPECT_EQ(run_package(program, out, "prompt-932", options),
            "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x93\x57"
            "\x8a\x4a\x82\xb5\x82\xdc\x82\xb7\x82\xa9?");
  EXPECT_EQ(tree(out), tree(folder / "src"));
}

}  // namespace
}  // namespace e2e
