// "sfxtool extract": a self-extractor unpacked on this machine by the stub's own code, with the
// stub's messages on standard error and the user's answers from the command line or terminal.
#include <cstdio>
#include <filesystem>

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
#include "builder/disk_media.h"
#include "builder/terminal_prompt.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/verbosity.h"
#include "extract/extraction_state.h"
#include "extract/paths.h"

namespace fs = std::filesystem;

namespace {

struct ExtractRequest {
  SessionRequest session;
  std::optional<unsigned> code_page;  // --codepage
  bool overwrite = false;
  bool skip_existing = false;
  bool to_proposed_folder = false;
  std::vector<std::string> disks;  // disks 2, 3, ... of a spanned set, in order
  PasswordSources passwords;
  VerbosityGiven verbosity;
};

const char* const password_purpose =
    "the password of encrypted entries (default: asked on the terminal\nwhen the self-extractor "
    "is marked as encrypted)";

std::vector<OptionDef> extract_options(ExtractRequest& r) {
  std::vector<OptionDef> defs = {
      {"directory", 'd', "FOLDER", "the folder to extract into (default: the current folder)",
       [&r](const std::string& v) { r.session.target_folder = v; }},
      {"to-proposed-folder", 0, "",
       "extract into the folder the self-extractor proposes instead, taken\nas the stub takes "
       "it, drive Z: being this machine's root (the\ncurrent folder when it proposes none or "
       "\".\")",
       [&r](const std::string&) { r.to_proposed_folder = true; }},
      {"overwrite", 0, "", "replace existing files without a question",
       [&r](const std::string&) { r.overwrite = true; }},
      {"skip-existing", 0, "", "keep every existing file, answering No to each question",
       [&r](const std::string&) { r.skip_existing = true; }},
      {"disk", 0, "PATH",
       "the next disk of a spanned set, a folder or a floppy image; given\nonce for each disk "
       "after the first, in order (default: the folders\ndisk2, disk3, ... beside the first "
       "disk's folder)",
       [&r](const std::string& v) { r.disks.push_back(v); }},
      {"codepage", 0, "N",
       "run as on a system of this ANSI code page (874, 932, 936, 949, 950,\n1250-1258) "
       "instead of the one the self-extractor records, or\n1252 when it records none (a "
       "spanned set keeps its record on its\nlast disk)",
       [&r](const std::string& v) { r.code_page = parse_ansi_code_page(v); }},
  };
  const std::vector<OptionDef> passwords = password_options(r.passwords, password_purpose);
  defs.insert(defs.begin() + 2, passwords.begin(), passwords.end());
  const std::vector<OptionDef> talk = verbosity_options(
      r.verbosity,
      "after each file's name, its size and how it was packed\n(\"out/a.txt (3,000 bytes, "
      "deflated 97%)\")");
  defs.insert(defs.end(), talk.begin(), talk.end());
  return defs;
}

const char* description =
    "Extracts a self-extractor on this machine with the stub's own code: its start-up checks (the\n"
    "stub CRC, the entry point, the end record, the completion mark), then the walk over the\n"
    "archive. Every message the stub shows is printed on standard error as \"caption: text\" on\n"
    "one line, each entry the stub passes over (as its local header names it) with the reason,\n"
    "and each file on standard output once it is complete; names and messages show control\n"
    "characters as escapes (\\n, \\x1B, \\u009D, ...). The question before an existing file is\n"
    "overwritten is answered by --overwrite or --skip-existing, else asked on the terminal;\n"
    "without a terminal the file is kept. A self-extractor built to overwrite without a question\n"
    "does so unless --skip-existing is given. Nothing is written through a symbolic link inside\n"
    "the folder: the run stops at the link and names it. SIGINT, SIGTERM, SIGHUP or SIGPIPE stops\n"
    "the run at its next write and names the file left partial. A spanned set runs from its first\n"
    "disk's folder as drive A:; each later disk goes in when the stub asks for it (from --disk,\n"
    "else the sibling folder diskN); a disk that is not there is asked for on a terminal. The\n"
    "exit code is 0 when the run completed, 1 when it was given up (Cancel at a question, a disk\n"
    "not given, an interruption) and 2 after an error message, as the stub's. The run is that\n"
    "of a system whose ANSI code page is the one the self-extractor was made for, which reads the "
    "names as the\n"
    "package's users get them. The files go into the current folder, or the one -d names; into\n"
    "the folder the self-extractor proposes only with --to-proposed-folder. On a terminal, a\n"
    "line on standard error shows the bytes and files written so far; -q leaves only the errors\n"
    "and the messages that say why the run did not complete.";

// The bits of a box's type that choose its buttons.
const UINT BUTTON_KINDS = 0xF;

// A box's buttons by its type, in the order the box shows them, and the answer that stands
// when there is no one to ask: the one that changes least.
struct Buttons {
  std::vector<std::string> labels;
  std::vector<int> answers;
  size_t unattended;
};

Buttons buttons_of(UINT type) {
  switch (type & BUTTON_KINDS) {
    case MB_OKCANCEL:
      return {{"OK", "Cancel"}, {IDOK, IDCANCEL}, 1};
    case MB_ABORTRETRYIGNORE:
      return {{"Abort", "Retry", "Ignore"}, {IDABORT, IDRETRY, IDIGNORE}, 0};
    case MB_YESNOCANCEL:
      return {{"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}, 1};
    case MB_YESNO:
      return {{"Yes", "No"}, {IDYES, IDNO}, 1};
    case MB_RETRYCANCEL:
      return {{"Retry", "Cancel"}, {IDRETRY, IDCANCEL}, 1};
    default:
      return {{"OK"}, {IDOK}, 0};
  }
}

// What the user sees: file lines and boxes (the progress line keeps out of their way).
class Console {
 public:
  // `code_page`: the desktop's, in which the stub's names and messages are bytes.
  explicit Console(unsigned code_page)
      : code_page_(code_page), flush_each_line_(stdout_is_terminal()) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    // The desktop hands out plain absolute paths, so a file inside the current folder is one
    // whose path starts with the folder's and a separator.
    if (!ec) here_ = here.string() == "/" ? "/" : here.string() + "/";
  }

  // A file's line waits until the file is complete: until the next one begins or the run ends.
  void file(const std::string& host_path) {
    file_complete();
    pending_ = host_path;
    pending_detail_ = detail_of_entry_being_written();
    note_file_in_progress(escaped(host_path));
  }

  void file_complete() {
    if (pending_.empty()) return;
    print_file(pending_);
    progress_add(0, 1);
    pending_.clear();
    note_file_in_progress("");
  }

  // The file that was being written when the run stopped, if any.
  const std::string& pending() const { return pending_; }

  void print_file(const std::string& host_path) {
    if (verbosity() == Verbosity::quiet) return;
    const bool inside = !here_.empty() && host_path.size() > here_.size() &&
                        host_path.compare(0, here_.size(), here_) == 0;
    // One write, so that nothing comes between the name and its line's end.
    say(stdout,
        escaped(inside ? std::string_view(host_path).substr(here_.size())
                       : std::string_view(host_path)),
        pending_detail_, "\n");
    // A terminal shows each file as it comes; a pipe or file takes the lines in blocks.
    if (flush_each_line_) std::fflush(stdout);
  }

  int box(const desktop::Box& box, bool skip_existing) {
    std::fflush(stdout);
    const Buttons buttons = buttons_of(box.type);
    // The stub's own message would blame the disk: the tool's reasons are said after the run.
    // After an interruption a question is cancelled, never answered Yes.
    if (!desktop::link_refused().empty() || interrupted()) {
      for (int answer : buttons.answers)
        if (answer == IDCANCEL) return IDCANCEL;
      return buttons.answers[0];
    }
    // The overwrite question comes before the next entry's file, the plain success box after
    // the last: the file before either is complete. An error box is about the waiting file
    // while that is still open or still the one the stub names (a wrong CRC); else it is about
    // a later entry, and the waiting file is complete.
    const bool about_waiting_file =
        extraction.output_file != 0 || desktop::host_path(extraction.display_path) == pending_;
    if ((box.type & BUTTON_KINDS) == MB_YESNOCANCEL || box.type == MB_OK || !about_waiting_file)
      file_complete();
    const std::string shown =
        escaped(code_page_, box.caption) + ": " + escaped(code_page_, box.text);
    const bool quiet = verbosity() == Verbosity::quiet;
    if (buttons.labels.size() == 1) {
      // The plain box of a completed run is its summary; every other one tells of a failure.
      if (!(quiet && box.type == MB_OK)) say(stderr, shown, "\n");
      return buttons.answers[0];
    }
    const bool overwrite_question = (box.type & BUTTON_KINDS) == MB_YESNOCANCEL;
    const bool asked = !(overwrite_question && skip_existing) && stdin_is_terminal();
    // A file kept without a question is no failure; any other box with buttons tells of one.
    if (quiet && !asked && overwrite_question) return buttons.answers[buttons.unattended];
    say(stderr, shown);
    if (asked) {
      const std::optional<size_t> choice = ask_choice(" ", buttons.labels);
      // The end of input closes the box the way its close box would.
      if (choice) return buttons.answers[*choice];
      for (size_t i = 0; i < buttons.labels.size(); ++i)
        if (buttons.answers[i] == IDCANCEL) return IDCANCEL;
      return buttons.answers[buttons.unattended];
    }
    say(stderr, " [", buttons.labels[buttons.unattended], "]\n");
    return buttons.answers[buttons.unattended];
  }

 private:
  unsigned code_page_;
  bool flush_each_line_;
  std::string
      here_;  // the current folder with a separator at its end; file lines are relative to it
  std::string pending_;         // the file being written, whose line waits
  std::string pending_detail_;  // what -v adds to its line
};

// Where the later disks of a spanned set come from: the --disk paths in order, else the folders
// beside the first disk's; on a terminal the user is asked for a disk that is not there.
class DiskSource {
 public:
  DiskSource(const std::string& program, const std::vector<std::string>& given) : given_(given) {
    first_folder_ = fs::absolute(program).parent_path();
  }
  ~DiskSource() {
    std::error_code ec;
    if (!scratch_.empty()) fs::remove_all(scratch_, ec);
  }

  std::optional<DiskInDrive> disk(int number) {
    std::string path;
    if (!given_.empty()) {
      if (static_cast<size_t>(number - 2) < given_.size()) path = given_[number - 2];
    } else {
      // disk1 beside disk2: the set's own layout; else nothing to guess from.
      const std::string name = first_folder_.filename().string();
      if (name.size() > 4 && name.compare(0, 4, "disk") == 0) {
        const fs::path sibling = first_folder_.parent_path() / ("disk" + std::to_string(number));
        if (fs::is_directory(sibling)) path = sibling.string();
      }
    }
    if (path.empty() && stdin_is_terminal()) path = ask(number);
    if (path.empty()) return std::nullopt;
    const DiskMedium medium = read_disk(path, scratch());
    say_info(stderr, "sfxtool: disk ", number, ": ", path, "\n");
    return DiskInDrive{medium.folder, medium.label, path};
  }

 private:
  static std::string ask(int number) {
    say(stderr, "Disk ", number, " of the set: its folder or image (nothing to give up): ");
    std::string line;
    if (!read_line(stdin, line)) {
      // The row the question left open ends here, as after an answer typed with Enter.
      put_text(stderr, "\n");
      return "";
    }
    progress_line_after_input();
    return line;
  }

  const std::string& scratch() {
    if (scratch_.empty()) {
      char pattern[] = "/tmp/sfxtool-disks-XXXXXX";
      if (!mkdtemp(pattern)) throw ToolError("cannot make a folder for the disk images");
      scratch_ = pattern;
    }
    return scratch_;
  }

  std::vector<std::string> given_;
  fs::path first_folder_;
  std::string scratch_;
};

// The configuration block's total of uncompressed sizes; 0 when the file tells none (the run
// itself then says what is wrong with it).
uint64_t recorded_total(const std::string& path) {
  try {
    const InputFile program(path, "self-extractor");
    return check_self_extractor_start(program).total_uncompressed;
  } catch (const ToolError&) {
    return 0;
  }
}

bool on_another_drive(const std::string& windows_path) {
  return windows_path.size() >= 2 && windows_path[1] == ':' && windows_path[0] != 'Z' &&
         windows_path[0] != 'z';
}

int run_extract(const Command& self, const std::vector<std::string>& args) {
  ExtractRequest r;
  const std::vector<OptionDef> defs = extract_options(r);
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return 0;
  }
  if (r.overwrite && r.skip_existing)
    throw UsageError("--overwrite and --skip-existing exclude each other");
  if (r.to_proposed_folder && r.session.target_folder)
    throw UsageError("-d and --to-proposed-folder exclude each other");
  take_verbosity(r.verbosity);
  r.session.program = only_self_extractor(parsed);
  if (const std::optional<ChosenPassword> password = chosen_password(r.passwords)) {
    r.session.password = password->text;
    r.session.password_source = password->source;
  }
  // The folder a package proposes is the builder's choice, not the user's: it is taken only when
  // asked for.
  if (!r.to_proposed_folder && !r.session.target_folder) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) throw ToolError("cannot tell the current folder: " + ec.message());
    r.session.target_folder = here.string();
  }
  r.session.overwrite = r.overwrite       ? OverwriteRule::always
                        : r.skip_existing ? OverwriteRule::ask
                                          : OverwriteRule::as_built;

  const unsigned code_page =
      r.code_page ? *r.code_page
                  : recorded_code_page(r.session.program).value_or(DEFAULT_CODE_PAGE);
  r.session.code_page = code_page;
  // Every entry the stub will pass over, and why, before anything is extracted; the others are
  // the files and bytes that the progress line counts towards.
  const WalkedCounts walked = count_walked_entries(
      code_page,
      [&](const ListedEntryVisit& visit) { for_each_walked_entry(r.session.program, visit); },
      [&] { return recorded_total(r.session.program); });

  Console console(code_page);
  SessionHooks hooks;
  hooks.answer_box = [&](const desktop::Box& box) { return console.box(box, r.skip_existing); };
  hooks.ask_password = []() -> std::optional<std::string> {
    if (!stdin_is_terminal()) return std::nullopt;
    return read_masked("Password: ");
  };
  hooks.file_created = [&](const std::string& host_path) { console.file(host_path); };
  hooks.between_pieces = stop_run_if_interrupted;
  hooks.bytes_written = [](unsigned count) { progress_add(count, 0); };

  DiskSource disks(r.session.program, r.disks);
  hooks.change_disk = [&](int number) { return disks.disk(number); };

  InterruptionWatch watch;
  progress_begin("extracting", walked.bytes, walked.files);
  const SessionResult result = run_session(r.session, hooks);
  // The last file of a complete run is counted before the line goes.
  const bool completed =
      result.disk_problem.empty() && result.outcome == SessionOutcome::complete && !interrupted();
  if (completed) console.file_complete();
  progress_end();
  if (!result.disk_problem.empty()) {
    std::fflush(stdout);
    say(stderr, "sfxtool: ", result.disk_problem,
        r.disks.empty() ? " (give each disk after the first with --disk PATH)" : "", "\n");
    return EXIT_NOT_DONE;
  }
  if (completed) return EXIT_DONE;
  std::fflush(stdout);
  if (!result.link_refused.empty()) {
    say(stderr, "sfxtool: stopped at '", escaped(result.link_refused),
        "', a symbolic link: nothing is written through links\n");
    return EXIT_ERROR;
  }
  if (interrupted()) {
    say(stderr, "sfxtool: interrupted",
        console.pending().empty() ? "" : "; " + escaped(console.pending()) + " was left partial",
        "\n");
    return EXIT_NOT_DONE;
  }
  if (result.outcome == SessionOutcome::startup_failed) return EXIT_ERROR;
  if (result.stopped_between_files) console.file_complete();
  if (!console.pending().empty())
    say(stderr, "sfxtool: ", escaped(console.pending()),
        " is not complete and was left as it is\n");
  for (const std::string& finding : result.findings) say(stderr, "sfxtool: ", finding, "\n");
  say(stderr, "sfxtool: ", result.status_text, "\n");
  if (!r.session.target_folder && on_another_drive(result.target_folder))
    say(stderr, "sfxtool: note: the proposed folder ", escaped(code_page, result.target_folder),
        " lies outside drive Z:, the only drive here; choose one with -d\n");
  return result.outcome == SessionOutcome::cancelled ? EXIT_NOT_DONE : EXIT_ERROR;
}

}  // namespace

Command extract_command() {
  Command c;
  c.name = "extract";
  c.arguments = "SELF-EXTRACTOR [options]";
  c.summary = "extract a self-extractor here, with the stub's own code";
  c.run = [c](const std::vector<std::string>& args) { return run_extract(c, args); };
  return c;
}
