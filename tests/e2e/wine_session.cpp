// The e2e rig's host side: the X display, the Wine prefix and runs of the driver.
#include "tests/e2e/wine_session.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Written into the prefix once it is complete: a prefix without it was cut short, or made with
// fewer of the settings below, and is made again.
const char kReadyMark[] = ".e2e-ready-unmanaged";

// Every program runs inside one virtual desktop window of a fixed size, so that Wine draws the
// frames and captions itself (there is no window manager on the display) and dialogs are
// centred on a known screen.
const char kDesktopSettings[] =
    "REGEDIT4\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"
    "\"Desktop\"=\"Default\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"
    "\"Default\"=\"1024x768\"\r\n\r\n"
    // With no window manager on the display, Wine's X11 driver waited 2 s for one to withdraw
    // every window that closed ("wait_for_withdrawn_state ... wait timed out").
    "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"
    "\"Managed\"=\"N\"\r\n";

// How long the server outlives its last program: long enough to carry it from one driver run
// to the next, short enough that a crashed test process leaves nothing running for long.
const char kServerPersistence[] = "-p60";

WineSession* shared_session = nullptr;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string describe_failure(const std::string& what, const RunResult& r) {
  return what + " failed (" + r.status_text() + ")" + (r.errors.empty() ? "" : ":\n" + r.errors);
}

class SessionEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { WineSession::shut_down_shared(); }
};

const ::testing::Environment* const session_environment =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

}  // namespace

std::string DriveResult::error() const {
  Observation e = transcript.first("error");
  if (!e.kind.empty()) return e.detail;
  if (run.timed_out) return "the driver did not finish in time";
  if (!run.succeeded()) return "the driver ended with " + run.status_text();
  return "";
}

std::string DriveResult::report() const {
  std::string text = "--- script\n" + script;
  if (!script.empty() && script.back() != '\n') text += '\n';
  text += "--- driver report (" + run.status_text() + ")\n" + run.output;
  if (!run.errors.empty()) text += "--- wine's messages\n" + run.errors;
  return text;
}

WineSession& WineSession::shared() {
  if (!shared_session) {
    shared_session = new WineSession;
    shared_session->start();
  }
  return *shared_session;
}

void WineSession::shut_down_shared() {
  delete shared_session;
  shared_session = nullptr;
}

WineSession::WineSession()
    : work_dir_(SFX_E2E_WORK_DIR),
      prefix_(work_dir_ / "wineprefix"),
      user_prefix_(work_dir_ / "wineprefix-user") {}

WineSession::~WineSession() {
  if (!display_.empty()) kill_wine();
  xvfb_.stop();
  if (lock_fd_ >= 0) close(lock_fd_);  // also releases the lock
}

void WineSession::start() {
  for (const char* tool : {"wine", "wineserver", "wineboot", "Xvfb"}) {
    if (find_in_path(tool).empty()) {
      skip_reason_ =
          std::string("e2e: skipped: ") + tool + " is not installed (scripts/setup.sh installs it)";
      return;
    }
  }
  const fs::path driver = fs::path(SFX_E2E_WIN32_DIR) / "e2e_driver.exe";
  if (!fs::exists(driver)) {
    failure_ = "the driver " + driver.string() + " has not been built (build the stub target)";
    return;
  }
  std::error_code ignored;
  fs::create_directories(work_dir_ / "snapshots", ignored);

  // One session at a time uses the prefix: its server and desktop belong to one display.
  const fs::path lock_path = work_dir_ / "wineprefix.lock";
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ >= 0 && flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    std::printf("e2e: waiting for another test run to finish with the Wine prefix\n");
    std::fflush(stdout);
  }
  if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX) != 0) {
    failure_ = "cannot lock " + lock_path.string();
    return;
  }
  if (!start_display() || !prepare_prefix()) return;
  RunResult server = run_program({"wineserver", kServerPersistence},
                                 {wine_environment(), "", "", 30, /*discard_output=*/true});
  if (!server.succeeded()) failure_ = describe_failure("starting wineserver", server);
}

// The first display from :90 on that no other server holds; a lost race for one (Xvfb ends at
// once) moves on to the next.
bool WineSession::start_display() {
  for (int number = 90; number < 190; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (fs::exists(socket) || fs::exists(lock)) continue;
    const std::string name = ":" + std::to_string(number);
    if (!xvfb_.start({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     (work_dir_ / "xvfb.log").string())) {
      break;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (xvfb_.running() && !fs::exists(socket) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (xvfb_.running() && fs::exists(socket)) {
      display_ = name;
      return true;
    }
    xvfb_.stop();
  }
  failure_ = "cannot start Xvfb on any display from :90 on (see " +
             (work_dir_ / "xvfb.log").string() + ")";
  return false;
}

std::vector<std::string> WineSession::wine_environment() const {
  return {
      "DISPLAY=" + display_,
      "WINEPREFIX=" + prefix_.string(),
      "WINEARCH=win32",
      "WINEDEBUG=-all",
      // No offer to download Mono or Gecko while the prefix is made.
      "WINEDLLOVERRIDES=mscoree,mshtml=",
      // The host's locale chooses the ANSI code page; this one gives 1252 whatever the host has.
      "LC_ALL=C.UTF-8",
  };
}

RunResult WineSession::wine_tool(const std::vector<std::string>& argv, double timeout_seconds,
                                 const std::vector<std::string>& environment) {
  RunOptions options;
  options.environment = wine_environment();
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.directory = work_dir_.string();
  options.timeout_seconds = timeout_seconds;
  return run_program(argv, options);
}

RunResult WineSession::run(const std::vector<std::string>& program_and_arguments,
                           double timeout_seconds, const std::vector<std::string>& environment) {
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), program_and_arguments.begin(), program_and_arguments.end());
  return wine_tool(argv, timeout_seconds, environment);
}

void WineSession::kill_wine() {
  wine_tool({"wineserver", "-k"}, 30);
  if (user_prefix_ready_)
    run_program(as_user({"wineserver", "-k"}), {user_environment(), "", "", 30});
}

// ---- Runs as the user ----

std::vector<std::string> WineSession::user_environment() const {
  std::vector<std::string> environment = wine_environment();
  for (std::string& entry : environment) {
    if (entry.rfind("WINEPREFIX=", 0) == 0) entry = "WINEPREFIX=" + user_prefix_.string();
  }
  environment.push_back("HOME=" + (work_dir_ / "user-home").string());
  return environment;
}

std::vector<std::string> WineSession::as_user(const std::vector<std::string>& argv) const {
  const std::string id = std::to_string(kUserId);
  std::vector<std::string> full = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

void WineSession::give_to_user(const fs::path& path) {
  if (geteuid() != 0) return;
  std::error_code error;
  if (lchown(path.c_str(), kUserId, kUserId) != 0 || !fs::is_directory(path, error)) return;
  for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
    if (lchown(entry.path().c_str(), kUserId, kUserId) != 0) return;
  }
}

// A copy of the prefix, the user's (Wine takes no prefix that is not), made again when the
// prefix was made again. Its first run brings Wine's settings up to date for the user.
bool WineSession::prepare_user_prefix() {
  if (user_prefix_ready_) return true;
  if (find_in_path("setpriv").empty()) {
    user_failure_ = "setpriv (util-linux) is not installed, and the case runs Wine as a user";
    return false;
  }
  std::error_code error;
  std::ifstream made(prefix_ / kReadyMark);
  const std::string origin((std::istreambuf_iterator<char>(made)),
                           std::istreambuf_iterator<char>());
  std::ifstream copied(user_prefix_ / kReadyMark);
  const std::string copied_from((std::istreambuf_iterator<char>(copied)),
                                std::istreambuf_iterator<char>());
  if (origin.empty() || copied_from != origin) {
    const auto started = Clock::now();
    fs::remove_all(user_prefix_, error);
    fs::copy(prefix_, user_prefix_, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    // Where the prefix's own server keeps its socket: in a folder that only root may enter.
    fs::remove(user_prefix_ / "wineserver", error);
    fs::remove(user_prefix_ / kReadyMark, error);
    fs::create_directories(work_dir_ / "user-home", error);
    give_to_user(user_prefix_);
    give_to_user(work_dir_ / "user-home");
    const RunResult boot =
        run_program(as_user({"wineboot", "-u"}), {user_environment(), "", "", 240});
    run_program(as_user({"wineserver", "-w"}), {user_environment(), "", "", 60});
    if (!boot.succeeded()) {
      user_failure_ =
          describe_failure("bringing the user's copy of the Wine prefix up to date", boot);
      return false;
    }
    std::ofstream(user_prefix_ / kReadyMark) << origin;
    std::printf("e2e: made the user's Wine prefix %s in %.1f s\n", user_prefix_.c_str(),
                seconds_since(started));
    std::fflush(stdout);
  }
  run_program(as_user({"wineserver", kServerPersistence}),
              {user_environment(), "", "", 30, /*discard_output=*/true});
  user_prefix_ready_ = true;
  return true;
}

// Wine as Debian builds it looks for its own fonts beside its libraries, not where the
// fonts-wine package puts them, so the dialogs' "MS Sans Serif" falls back to another face and
// the caption buttons show letters instead of their symbols. The prefix's own font folder is
// searched as well, so they are copied there.
static void install_wine_fonts(const fs::path& prefix) {
  const fs::path from = "/usr/share/wine/fonts", to = prefix / "drive_c" / "windows" / "Fonts";
  std::error_code error;
  if (!fs::is_directory(from, error) || !fs::is_directory(to, error)) return;
  for (const auto& font : fs::directory_iterator(from, error)) {
    const fs::path copy = to / font.path().filename();
    if (!fs::exists(copy, error)) fs::copy_file(font.path(), copy, error);
  }
}

// The prefix is made once and kept: making it takes most of a minute, using it a second.
bool WineSession::prepare_prefix() {
  kill_wine();  // whatever an earlier session that crashed left running
  if (fs::exists(prefix_ / kReadyMark)) {
    install_wine_fonts(prefix_);
    return true;
  }

  const auto started = Clock::now();
  std::error_code ignored;
  fs::remove_all(prefix_, ignored);
  RunResult boot = wine_tool({"wineboot", "-i"}, 240);
  if (!boot.succeeded()) {
    failure_ = describe_failure("making the Wine prefix with wineboot -i", boot);
    return false;
  }
  const fs::path settings = work_dir_ / "desktop.reg";
  std::ofstream(settings, std::ios::binary) << kDesktopSettings;
  RunResult regedit = wine_tool({"wine", "regedit", "/S", windows_path(settings)}, 60);
  if (!regedit.succeeded()) {
    failure_ = describe_failure("setting up the virtual desktop", regedit);
    return false;
  }
  kill_wine();  // the server writes the registry out as it ends
  install_wine_fonts(prefix_);
  std::ofstream(prefix_ / kReadyMark) << "made in " << seconds_since(started) << " s\n";
  std::printf("e2e: made the Wine prefix %s in %.1f s\n", prefix_.c_str(), seconds_since(started));
  std::fflush(stdout);
  return true;
}

DriveResult WineSession::drive(const std::string& script, const DriveOptions& options) {
  DriveResult result;
  result.script = script;
  const bool user = options.as_user && geteuid() == 0;
  if (user && !prepare_user_prefix()) {
    result.run.errors = user_failure_;
    return result;
  }
  RunOptions run;
  run.environment = user ? user_environment() : wine_environment();
  run.environment.insert(run.environment.end(), options.environment.begin(),
                         options.environment.end());
  run.input = script;
  if (!run.input.empty() && run.input.back() != '\n') run.input += '\n';
  run.directory = options.directory.empty() ? work_dir_.string() : options.directory.string();
  run.timeout_seconds = options.timeout_seconds;
  const std::string driver = (fs::path(SFX_E2E_WIN32_DIR) / "e2e_driver.exe").string();
  result.run =
      run_program(user ? as_user({"wine", driver}) : std::vector<std::string>{"wine", driver}, run);
  result.transcript = parse_transcript(result.run.output);
  if (result.run.timed_out) {
    // The driver was killed, so whatever it had started is still there: end it all and keep
    // the servers ready for the next run.
    kill_wine();
    run_program({"wineserver", kServerPersistence},
                {wine_environment(), "", "", 30, /*discard_output=*/true});
    if (user_prefix_ready_) {
      run_program(as_user({"wineserver", kServerPersistence}),
                  {user_environment(), "", "", 30, /*discard_output=*/true});
    }
  }
  return result;
}

std::string script(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> code_page_932_environment(std::string* failure) {
  const fs::path folder = fs::path(SFX_E2E_WORK_DIR) / "locales";
  const fs::path locale = folder / "ja_JP.UTF-8";
  const std::vector<std::string> entries = {"LOCPATH=" + folder.string(), "LC_ALL=ja_JP.UTF-8"};
  std::error_code error;
  if (fs::exists(locale / "LC_CTYPE", error)) return entries;
  // Made beside its place and moved in whole, so that a run cut short leaves no half locale.
  const fs::path made = folder / ("ja_JP.UTF-8.partial-" + std::to_string(getpid()));
  fs::create_directories(folder, error);
  fs::remove_all(made, error);
  const RunResult run = run_program({"localedef", "-i", "ja_JP", "-f", "UTF-8", made.string()});
  fs::rename(made, locale, error);
  fs::remove_all(made, error);
  if (fs::exists(locale / "LC_CTYPE", error)) return entries;
  if (failure) {
    *failure = describe_failure(
        "making the ja_JP.UTF-8 locale with localedef (scripts/setup.sh "
        "installs the locales package)",
        run);
  }
  return {};
}

std::string windows_path(const fs::path& host_path) {
  std::string path = "Z:" + fs::absolute(host_path).lexically_normal().string();
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string win32_program(const std::string& file_name) {
  return windows_path(fs::path(SFX_E2E_WIN32_DIR) / file_name);
}

std::string stub_program() {
  return windows_path(SFX_E2E_STUB);
}

void WineTest::SetUp() {
  WineSession& session = WineSession::shared();
  if (!session.skip_reason().empty()) GTEST_SKIP() << session.skip_reason();
  ASSERT_TRUE(session.failure().empty()) << session.failure();
}

DriveResult WineTest::drive(const std::string& script, const DriveOptions& options) {
  return WineSession::shared().drive(script, options);
}

fs::path WineTest::snapshot_base(const std::string& name) const {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string(test->test_suite_name()) + "." + test->name() + "-" + name;
  for (char& c : base) {
    if (c == '/') c = '_';  // parameterised tests have "Prefix/Suite.Name/0"
  }
  return WineSession::shared().work_dir() / "snapshots" / base;
}

std::string WineTest::snapshot(const std::string& name) const {
  // An earlier run's pictures must not pass for this run's.
  std::error_code ignored;
  fs::remove(snapshot_base(name).string() + ".bmp", ignored);
  fs::remove(snapshot_base(name).string() + ".png", ignored);
  return windows_path(snapshot_base(name).string() + ".bmp");
}

fs::path WineTest::keep_snapshot(const std::string& name) const {
  const fs::path bmp = snapshot_base(name).string() + ".bmp";
  const fs::path png = snapshot_base(name).string() + ".png";
  if (!fs::exists(bmp)) {
    ADD_FAILURE() << "no snapshot " << bmp;
    return {};
  }
  RunResult convert = run_program({"convert", bmp.string(), png.string()});
  if (!convert.succeeded() || !fs::exists(png)) {
    ADD_FAILURE() << describe_failure("converting " + bmp.string() + " to PNG", convert);
    return {};
  }
  std::error_code ignored;
  fs::remove(bmp, ignored);
  return png;
}

}  // namespace e2e
