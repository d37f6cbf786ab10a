// What sfxtool promises about a run: a file is listed once it is complete, passed-over entries
// are named with the reason, nothing is written through a symbolic link, an interruption names
// the file left partial, "test" checks everything and writes nothing, and an interrupted build
// leaves no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/builder/test_files.h"

namespace {

// Replaces every occurrence of `from` in the file by `to`, of the same length, after the build,
// where the stub's CRC does not reach: a name in its local and central header (two), or data.
void patch(const std::string& file, const std::string& from, const std::string& to,
           size_t expected = 2) {
  Bytes bytes = read_bytes(file);
  size_t changed = 0;
  // The search resumes at the replaced bytes, not after them, so the new text must differ from the
  // old or the loop would not end.
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end(); ++changed)
    std::copy(to.begin(), to.end(), at);
  // A wrong count leaves the file as it was. The assertion returns from this helper alone; the
  // calling test goes on with the failure recorded.
  ASSERT_EQ(changed, expected) << from;
  write_bytes(file, bytes);
}

class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir.path() / "src"); }
  void add(const std::string& name, const std::string& text) {
    // A name may contain folders, such as sub/b.txt, which must exist before the file can be
    // written.
    fs::create_directories((dir.path() / "src" / name).parent_path());
    write_bytes(dir / ("src/" + name), text_bytes(text));
  }
  void build(const std::string& options = "") {
    const CommandResult r = run_shell(sfxtool("build -o setup.exe src " + options), dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  CommandResult run(const std::string& arguments) {
    return run_shell(sfxtool(arguments), dir.path());
  }
  TempDir dir;
};

TEST_F(ToolRun, AFileIsListedOnlyOnceItIsComplete) {
  add("a.txt", "first file");
  add("b.txt", "second file");
  // Level 0 leaves the text readable in setup.exe, so the patch can find it; it occurs once, as
  // data, unlike a name, which stands in two headers.
  build("--level 0");
  patch(dir / "setup.exe", "second file", "SECOND FILE", 1);  // its CRC no longer matches
  const CommandResult r = run("extract setup.exe -d out");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("out/a.txt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("out/b.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Bad CRC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("out/b.txt is not complete"), std::string::npos) << r.err;
}

TEST_F(ToolRun, EveryEntryPassedOverIsNamedWithItsReason) {
  add("xx/up.txt", "climbs");
  add("CQN.txt", "a device");
  add("kept.txt", "kept");
  build();
  // The files were added under harmless names of the same length (9 and 7 characters), so the
  // headers' name lengths stay right after the change.
  patch(dir / "setup.exe", "xx/up.txt", "../up.txt");
  patch(dir / "setup.exe", "CQN.txt", "CON.txt");
  const CommandResult r = run("extract setup.exe -d out");
  // Passing entries over does not make the run fail.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("passing over '../up.txt': its name climbs out of the destination folder"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("passing over 'CON.txt': 'CON.txt' is a device name on Windows"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(dir.path() / "out/kept.txt"), "kept");
  // From out, the climbing name would have landed here, beside the destination folder.
  EXPECT_FALSE(fs::exists(dir.path() / "up.txt"));
}

TEST_F(ToolRun, NothingIsWrittenThroughASymbolicLink) {
  add("linked/inner.txt", "through a folder link");
  add("file.txt", "through a file link");
  build("--overwrite");
  fs::create_directories(dir.path() / "elsewhere");
  write_bytes(dir / "elsewhere/target.txt", text_bytes("untouched"));
  const struct {
    const char* link;
    // Link targets are resolved from the folder holding the link, out, so ../elsewhere is the
    // folder made above.
    const char* target;
  } cases[] = {{"linked", "../elsewhere"}, {"file.txt", "../elsewhere/target.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // A new out folder each round leaves just one link in place, so the message can name no other.
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    fs::create_symlink(c.target, dir.path() / "out" / c.link);
    const CommandResult r = run("extract setup.exe -d out");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("stopped at '" + (dir.path() / "out" / c.link).string() +
                         "', a symbolic link: nothing is written through links"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Can't create"), std::string::npos) << r.err;
    // The file link's target must keep its content, and the folder link must not have let a new
    // file in.
    EXPECT_EQ(slurp(dir.path() / "elsewhere/target.txt"), "untouched");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere/inner.txt"));
  }
}

TEST_F(ToolRun, TestChecksEveryEntryAndWritesNothing) {
  add("a.txt", "alpha");
  add("sub/b.txt", "beta-content " + std::string(5000, 'b'));
  build("--password pw");
  const struct {
    const char* arguments;
    int exit_code;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } cases[] = {
      {"test setup.exe --password pw", 0, "2 files checked (size and CRC-32 of each), all intact",
       ""},
      {"test setup.exe --password wrong", 2, "", "Incorrect password specified"},
      {"test setup.exe", 2, "", "No password specified"},
      {"test missing.exe", 2, "", "cannot read self-extractor 'missing.exe'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = run(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const CommandResult intact = run("test setup.exe --password pw");
  EXPECT_NE(intact.out.find("OK sub/b.txt\n"), std::string::npos);
  EXPECT_EQ(intact.err, "");  // nothing was unzipped, and no box says so
  EXPECT_FALSE(fs::exists("/sfxtool-test"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted before comparing. The commands'
  // captured output lies in another temporary folder and does not show up here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"setup.exe", "src"}));

  // Rebuilt without password or compression so that the text can be found in the file. The change
  // keeps the length, so the entry's size still agrees and the CRC-32 has to reveal the damage.
  build("--level 0");
  patch(dir / "setup.exe", "beta-content", "BETA-content", 1);
  const CommandResult damaged = run("test setup.exe");
  EXPECT_EQ(damaged.exit_code, 2);
  EXPECT_NE(damaged.out.find("OK a.txt"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("sub/b.txt is damaged"), std::string::npos) << damaged.err;
}

// Starts sfxtool in the test's folder, output to files, and returns its process id.
pid_t start(const fs::path& folder, const std::string& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const std::string command = sfxtool(arguments) + " >run.out 2>run.err";
    // With exec the shell is replaced by sfxtool, so the returned process id is the tool's own and
    // a signal sent to it does not stop at the shell.
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    // _exit ends the forked copy without running the test program's exit handlers or flushing its
    // buffered output a second time.
    _exit(127);
  }
  return pid;
}

// Waits until `ready` holds, at most a few seconds.
bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 5000; i++) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is given as shells do it: SIGTERM, 15, becomes 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ToolRun, AnInterruptedExtractionNamesTheFileLeftPartial) {
  // 100 MB of zeros deflate to a hundred KB and take the stub a while to write.
  add("small.txt", "small");
  {
    std::ofstream big(dir.path() / "src/zeros.bin", std::ios::binary);
    const std::string block(1 << 20, '\0');
    for (int i = 0; i < 100; i++) big << block;
  }
  build();
  fs::remove(dir.path() / "src/zeros.bin");
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    fs::remove_all(dir.path() / "out");
    const pid_t pid = start(dir.path(), "extract setup.exe -d out");
    const fs::path partial = dir.path() / "out/zeros.bin";
    ASSERT_TRUE(wait_for([&] {
      std::error_code ec;
      return fs::file_size(partial, ec) > 0 && !ec;
    }));
    kill(pid, sig);
    EXPECT_EQ(exit_code_of(pid), 1);
    const std::string err = slurp(dir.path() / "run.err");
    EXPECT_NE(err.find("sfxtool: interrupted; " + partial.string() + " was left partial"),
              std::string::npos)
        << err;
    EXPECT_LT(fs::file_size(partial), 100u << 20);
    EXPECT_NE(slurp(dir.path() / "run.out").find("out/small.txt"), std::string::npos);
  }
}

TEST_F(ToolRun, AnInterruptedBuildRemovesItsTemporaryFile) {
  {
    std::ofstream big(dir.path() / "src/noise.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int i = 0; i < 100; i++) big << block;
  }
  const auto temporary = [&] {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind(".setup.exe.sfxtool-", 0) == 0) return true;
    return false;
  };
  // SIGPIPE too: `sfxtool build -v ... | head` ends the build at its next line.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    const pid_t pid = start(dir.path(), "build -o setup.exe src --level 0");
    // Writing 100 MB takes far longer than a look every millisecond.
    ASSERT_TRUE(wait_for(temporary));
    kill(pid, sig);
    EXPECT_EQ(exit_code_of(pid), 128 + sig);
    EXPECT_FALSE(temporary());
    EXPECT_FALSE(fs::exists(dir.path() / "setup.exe"));
  }
}

// SIGINT or SIGTERM while a split archive is joined beside the output, or while a set's disks
// are written into their temporary folder, ends the build as the signal would, and nothing of
// the build's own is left.
TEST_F(ToolRun, AnInterruptedBuildRemovesItsTemporaryFolderAndFiles) {
  std::mt19937 generator(5);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(generator());
  add("noise.bin", noise);
  const auto temporaries = [&] {
    size_t found = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      found += e.path().filename().string().find(".sfxtool-") != std::string::npos;
    return found;
  };
  const auto ended_by = [&](pid_t pid, int sig) {
    kill(pid, sig);
    EXPECT_EQ(exit_code_of(pid), 128 + sig);
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "set"));
    EXPECT_FALSE(fs::exists(dir.path() / "setup.exe"));
  };

  // Its second part is a pipe that nobody writes: the build waits there, the joining begun.
  ASSERT_EQ(run_shell("cd src && zip -q -r -s 64k ../split.zip .", dir.path()).exit_code, 0);
  ASSERT_TRUE(fs::remove(dir.path() / "split.z02"));
  ASSERT_EQ(mkfifo((dir.path() / "split.z02").c_str(), 0600), 0);
  const struct {
    const char* arguments;
    size_t temporaries;  // the joined archive, and the set's folder
    int sig;
  } joins[] = {{"-o setup.exe", 1, SIGTERM}, {"-o set --span 64k", 2, SIGINT}};
  for (const auto& c : joins) {
    SCOPED_TRACE(c.arguments);
    const pid_t pid = start(dir.path(), std::string("build --zip split.zip ") + c.arguments);
    ASSERT_TRUE(wait_for([&] { return temporaries() == c.temporaries; }));
    ended_by(pid, c.sig);
  }

  // A mkfs.fat that waits, once disk 1's files are written.
  fs::create_directories(dir.path() / "bin");
  write_bytes(dir / "bin/mkfs.fat", text_bytes("#!/bin/sh\necho $$ >mkfs.pid.new\n"
                                               "mv mkfs.pid.new mkfs.pid\nexec sleep 60\n"));
  fs::permissions(dir.path() / "bin/mkfs.fat", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
  const pid_t pid = start(dir.path(), "build -o set --span floppy --images src");
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir.path() / "mkfs.pid"); }));
  EXPECT_EQ(temporaries(), 2u);  // the set's folder, and the archive of the folders
  ended_by(pid, SIGTERM);
  kill(std::stoi(slurp(dir.path() / "mkfs.pid")), SIGKILL);
}

}  // namespace
