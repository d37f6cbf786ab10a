// "sfxtool test": the stub's own extraction over every entry of a self-extractor, nothing
// written: decryption, inflation, the declared sizes and the CRC-32 of each file are checked.
#include "builder/commands.h"
#include "builder/desktop_session.h"
#include "builder/entry_check.h"
#include "builder/entry_listing.h"
#include "builder/exit_codes.h"
#include "builder/file_io.h"
#include "builder/interruption.h"
#include "builder/password_source.h"
#include "builder/progress_line.h"
#include "builder/sfx_report.h"
#include "builder/target_code_page.h"
#include "builder/terminal_prompt.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/verbosity.h"
#include "extract/paths.h"

namespace {

// The folder the test run names its files under; nothing is made there.
const char* const test_folder = "/sfxtool-test";

const char* description =
    "Runs the stub's own start-up checks and extraction over every entry of a self-extractor\n"
    "without writing a file: each file is decrypted (with the password --password-file,\n"
    "SFXTOOL_PASSWORD or --password gives, else one asked on the terminal), inflated or copied,\n"
    "and checked against its declared size and CRC-32. Each entry checked is listed, each one\n"
    "the stub would pass over is named with the reason, and every message the stub shows is\n"
    "printed on standard error. The exit code is 0 when every entry is intact, 1 when the test\n"
    "was given up (an interruption) and 2 after an error message, as the stub's. The run is\n"
    "that of a system whose ANSI code page is the one the self-extractor was made for. On a\n"
    "terminal, a line on standard error shows the bytes and files checked so far; -q leaves only\n"
    "the errors and the messages that say why the test did not pass.";

std::string relative(const std::string& host_path) {
  const std::string base = std::string(test_folder) + "/";
  return host_path.compare(0, base.size(), base) == 0 ? host_path.substr(base.size()) : host_path;
}

int run_test(const Command& self, const std::vector<std::string>& args) {
  SessionRequest request;
  std::optional<unsigned> code_page;
  PasswordSources passwords;
  std::vector<OptionDef> defs = password_options(
      passwords,
      "the password of encrypted entries (default: asked on the terminal\nwhen the "
      "self-extractor is marked as encrypted)");
  defs.push_back({"codepage", 0, "N",
                  "run as on a system of this ANSI code page (874, 932, 936, 949, 950,\n1250-1258) "
                  "instead of the one the self-extractor records, or\n1252 when it records none",
                  [&code_page](const std::string& v) { code_page = parse_ansi_code_page(v); }});
  VerbosityGiven given;
  const std::vector<OptionDef> talk = verbosity_options(
      given,
      "after each file's name, its size and how it was packed\n(\"OK a.txt (3,000 bytes, "
      "deflated 97%)\")");
  defs.insert(defs.end(), talk.begin(), talk.end());
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return 0;
  }
  take_verbosity(given);
  request.program = only_self_extractor(parsed);
  if (const std::optional<ChosenPassword> password = chosen_password(passwords)) {
    request.password = password->text;
    request.password_source = password->source;
  }
  request.target_folder = test_folder;
  request.test_only = true;

  // The file's own faults first, then every entry the stub will pass over, and why; the file
  // is read a piece at a time, never held whole. The others are what the progress line counts
  // towards.
  WalkedCounts walked;
  {
    const InputFile program(request.program, "self-extractor");
    const ConfigBlock config = check_self_extractor_start(program);
    request.code_page =
        code_page ? *code_page : recorded_code_page(program, config).value_or(DEFAULT_CODE_PAGE);
    walked = count_walked_entries(
        request.code_page,
        [&](const ListedEntryVisit& visit) { for_each_walked_entry(program, config, visit); },
        [&] { return config.total_uncompressed; });
  }

  std::string pending;         // the file being checked, listed once it passed
  std::string pending_detail;  // what -v adds to its line
  size_t checked = 0;
  const auto passed = [&] {
    if (pending.empty()) return;
    say_info(stdout, "OK ", escaped(pending), pending_detail, "\n");
    progress_add(0, 1);
    checked++;
    pending.clear();
  };
  SessionHooks hooks;
  hooks.answer_box = [&request](const desktop::Box& box) {
    // The plain box after the walk counts files "unzipped"; the summary below says it right.
    if (!interrupted() && box.type != MB_OK)
      say(stderr, escaped(request.code_page, box.caption), ": ",
          escaped(request.code_page, box.text), "\n");
    return IDOK;
  };
  hooks.ask_password = []() -> std::optional<std::string> {
    if (!stdin_is_terminal()) return std::nullopt;
    return read_masked("Password: ");
  };
  hooks.file_created = [&](const std::string& host_path) {
    passed();
    pending = relative(host_path);
    pending_detail = detail_of_entry_being_written();
    note_file_in_progress(escaped(pending));
  };
  hooks.between_pieces = stop_run_if_interrupted;
  hooks.bytes_written = [](unsigned count) { progress_add(count, 0); };

  InterruptionWatch watch;
  progress_begin("testing", walked.bytes, walked.files);
  const SessionResult result = run_session(request, hooks);
  // The last file of a complete run is counted before the line goes.
  if (!interrupted() && result.disk_problem.empty() && result.outcome == SessionOutcome::complete)
    passed();
  progress_end();
  if (interrupted()) {
    std::fflush(stdout);
    say(stderr, "sfxtool: interrupted",
        pending.empty() ? "" : " while checking " + escaped(pending), "\n");
    return EXIT_NOT_DONE;
  }
  if (!result.disk_problem.empty()) {
    // The later disks of a set are not looked for: a test reads one self-extractor file.
    std::fflush(stdout);
    say(stderr, "sfxtool: ", result.disk_problem,
        "; sfxtool test checks a single self-extractor, a set of disks only as far as "
        "its first disk goes\n");
    return EXIT_NOT_DONE;
  }
  if (result.outcome != SessionOutcome::complete) {
    if (result.stopped_between_files) passed();
    std::fflush(stdout);
    if (!pending.empty()) say(stderr, "sfxtool: ", escaped(pending), " is damaged\n");
    for (const std::string& finding : result.findings) say(stderr, "sfxtool: ", finding, "\n");
    say(stderr, "sfxtool: ", request.program, " fails the test\n");
    return EXIT_ERROR;
  }
  passed();
  std::string summary = request.program + ": " + std::to_string(checked) +
                        (checked == 1 ? " file" : " files") + " checked (size and CRC-32 of each)";
  if (walked.passed_over) summary += ", " + std::to_string(walked.passed_over) + " passed over";
  say_info(stdout, summary, ", all intact\n");
  return EXIT_DONE;
}

}  // namespace

Command test_command() {
  Command c;
  c.name = "test";
  c.arguments = "SELF-EXTRACTOR [--password-file FILE] [--codepage N]";
  c.summary = "check every entry with the stub's own code, writing nothing";
  c.run = [c](const std::vector<std::string>& args) { return run_test(c, args); };
  return c;
}
