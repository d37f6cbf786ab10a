// "sfxtool extract": a self-extractor unpacked on this machine by the stub's own code, with the
// stub's messages on standard error and the user's answers from the command line or terminal.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "builder/commands.h"
#include "builder/desktop_session.h"
#include "builder/entry_check.h"
#include "builder/file_io.h"
#include "builder/interruption.h"
#include "builder/sfx_report.h"
#include "builder/terminal_prompt.h"
#include "builder/tool_error.h"
#include "extract/extraction_state.h"

namespace fs = std::filesystem;

namespace {

struct ExtractRequest {
  SessionRequest session;
  bool overwrite = false;
  bool skip_existing = false;
};

std::vector<OptionDef> extract_options(ExtractRequest& r) {
  return {
      {"directory", 'd', "FOLDER",
       "the folder to extract into (default: the folder the self-extractor\nproposes, taken as "
       "the stub takes it, drive Z: being this machine's\nroot; the current folder when it "
       "proposes none or \".\")",
       [&r](const std::string& v) { r.session.target_folder = v; }},
      {"password", 0, "TEXT",
       "the password of encrypted entries (default: asked on the terminal\nwhen the "
       "self-extractor is marked as encrypted)",
       [&r](const std::string& v) { r.session.password = v; }},
      {"overwrite", 0, "", "replace existing files without a question",
       [&r](const std::string&) { r.overwrite = true; }},
      {"skip-existing", 0, "", "keep every existing file, answering No to each question",
       [&r](const std::string&) { r.skip_existing = true; }},
  };
}

const char* description =
    "Extracts a self-extractor on this machine with the stub's own code: its start-up checks\n"
    "(the stub CRC, the entry point, the end record, the completion mark), then the walk over\n"
    "the archive. Every message the stub shows is printed on standard error as \"caption: text\",\n"
    "each entry the stub passes over with the reason, and each file on standard output once it\n"
    "is complete. The question before an existing file is overwritten is answered by\n"
    "--overwrite or --skip-existing, else asked on the terminal; without a terminal the file is\n"
    "kept. A self-extractor built to overwrite without a question does so unless\n"
    "--skip-existing is given. Nothing is written through a symbolic link inside the folder:\n"
    "the run stops at the link and names it. SIGINT or SIGTERM stops the run at its next write\n"
    "and names the file left partial. The exit code is 0 when the run completed, 1 when it was\n"
    "given up (Cancel at a question, an interruption) and 2 after an error message.";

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

// What the user sees on the terminal: file lines, boxes and, for a large archive, one line of
// progress that everything else first wipes.
class Console {
 public:
  Console() : progress_shown_(stderr_is_terminal()), flush_each_line_(stdout_is_terminal()) {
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
    note_file_in_progress(host_path);
  }

  void file_complete() {
    if (pending_.empty()) return;
    print_file(pending_);
    pending_.clear();
    note_file_in_progress("");
  }

  // The file that was being written when the run stopped, if any.
  const std::string& pending() const { return pending_; }

  void print_file(const std::string& host_path) {
    wipe_progress();
    const bool inside = !here_.empty() && host_path.size() > here_.size() &&
                        host_path.compare(0, here_.size(), here_) == 0;
    if (inside) {
      std::cout.write(host_path.data() + here_.size(),
                      static_cast<std::streamsize>(host_path.size() - here_.size()));
      std::cout << "\n";
    } else {
      std::cout << host_path << "\n";
    }
    // A terminal shows each file as it comes; a pipe or file takes the lines in blocks.
    if (flush_each_line_) std::cout << std::flush;
  }

  int box(const desktop::Box& box, bool skip_existing) {
    wipe_progress();
    std::cout << std::flush;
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
    std::cerr << box.caption << ": " << box.text;
    if (buttons.labels.size() == 1) {
      std::cerr << "\n" << std::flush;
      return buttons.answers[0];
    }
    const bool overwrite_question = (box.type & BUTTON_KINDS) == MB_YESNOCANCEL;
    if (!(overwrite_question && skip_existing) && stdin_is_terminal()) {
      const std::optional<size_t> choice = ask_choice(" ", buttons.labels);
      // The end of input closes the box the way its close box would.
      if (choice) return buttons.answers[*choice];
      for (size_t i = 0; i < buttons.labels.size(); ++i)
        if (buttons.answers[i] == IDCANCEL) return IDCANCEL;
      return buttons.answers[buttons.unattended];
    }
    std::cerr << " [" << buttons.labels[buttons.unattended] << "]\n" << std::flush;
    return buttons.answers[buttons.unattended];
  }

  void progress(const Progress& p) {
    if (!progress_shown_ || !p.large) return;
    const unsigned percent =
        p.total ? static_cast<unsigned>(uint64_t{p.done} * 100 / p.total) : 100u;
    if (drawn_ && percent == percent_ && p.name == name_) return;
    percent_ = percent;
    name_ = p.name;
    drawn_ = true;
    std::cerr << "\r\033[K" << (percent > 100 ? 100 : percent) << "% " << p.name << std::flush;
  }

  void wipe_progress() {
    if (!drawn_) return;
    std::cerr << "\r\033[K" << std::flush;
    drawn_ = false;
  }

 private:
  bool progress_shown_;
  bool flush_each_line_;
  std::string
      here_;  // the current folder with a separator at its end; file lines are relative to it
  std::string pending_;  // the file being written, whose line waits
  bool drawn_ = false;
  unsigned percent_ = 0;
  std::string name_;
};

// The stub's own exit codes.
enum { EXIT_COMPLETE = 0, EXIT_GAVE_UP = 1, EXIT_AFTER_ERROR = 2 };

bool on_another_drive(const std::string& windows_path) {
  return windows_path.size() >= 2 && windows_path[1] == ':' && windows_path[0] != 'Z' &&
         windows_path[0] != 'z';
}

int run_extract(const Command& self, const std::vector<std::string>& args) {
  ExtractRequest r;
  const std::vector<OptionDef> defs = extract_options(r);
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    std::cout << command_help(self, description, defs);
    return 0;
  }
  if (parsed.positional.empty()) throw UsageError("no self-extractor given");
  if (parsed.positional.size() > 1)
    throw UsageError("unexpected argument '" + parsed.positional[1] + "'");
  if (r.overwrite && r.skip_existing)
    throw UsageError("--overwrite and --skip-existing exclude each other");
  r.session.program = parsed.positional[0];
  r.session.overwrite = r.overwrite       ? OverwriteRule::always
                        : r.skip_existing ? OverwriteRule::ask
                                          : OverwriteRule::as_built;

  // Every entry the stub will pass over, and why, before anything is extracted.
  try {
    const SfxReport report =
        examine_self_extractor(read_whole_file(r.session.program, "self-extractor"));
    for (const ListedEntry& e : report.entries) {
      const std::string why = why_passed_over(e.name);
      if (!why.empty()) std::cerr << "sfxtool: passing over '" << e.name << "': " << why << "\n";
    }
  } catch (const ToolError&) {
    // A file that cannot be examined is reported by the run itself.
  }

  Console console;
  SessionHooks hooks;
  hooks.answer_box = [&](const desktop::Box& box) { return console.box(box, r.skip_existing); };
  hooks.ask_password = []() -> std::optional<std::string> {
    if (!stdin_is_terminal()) return std::nullopt;
    return read_masked("Password: ");
  };
  hooks.file_created = [&](const std::string& host_path) { console.file(host_path); };
  hooks.progress = [&](const Progress& p) {
    stop_run_if_interrupted();
    console.progress(p);
  };

  InterruptionWatch watch;
  const SessionResult result = run_session(r.session, hooks);
  console.wipe_progress();
  if (result.outcome == SessionOutcome::complete && !interrupted()) {
    console.file_complete();
    return EXIT_COMPLETE;
  }
  std::cout << std::flush;
  if (!result.link_refused.empty()) {
    std::cerr << "sfxtool: stopped at '" << result.link_refused
              << "', a symbolic link: nothing is written through links\n";
    return EXIT_AFTER_ERROR;
  }
  if (interrupted()) {
    std::cerr << "sfxtool: interrupted";
    if (!console.pending().empty()) std::cerr << "; " << console.pending() << " was left partial";
    std::cerr << "\n";
    return EXIT_GAVE_UP;
  }
  if (result.outcome == SessionOutcome::startup_failed) return EXIT_AFTER_ERROR;
  if (!console.pending().empty())
    std::cerr << "sfxtool: " << console.pending() << " is not complete and was left as it is\n";
  std::cerr << "sfxtool: " << result.status_text << "\n";
  if (!r.session.target_folder && on_another_drive(result.target_folder))
    std::cerr << "sfxtool: note: the proposed folder " << result.target_folder
              << " lies outside drive Z:, the only drive here; choose one with -d\n";
  return result.outcome == SessionOutcome::cancelled ? EXIT_GAVE_UP : EXIT_AFTER_ERROR;
}

}  // namespace

Command extract_command() {
  Command c;
  c.name = "extract";
  c.arguments = "SELF-EXTRACTOR [options]";
  c.summary = "extract a self-extractor here, with the stub's own code";
  c.run = [c](const std::vector<std::string>& args) {
    try {
      return run_extract(c, args);
    } catch (const UsageError&) {
      throw;
    } catch (const ToolError& e) {
      // Like the stub, an error message ends the run with 2.
      std::cerr << "sfxtool: " << e.what() << "\n";
      return 2;
    }
  };
  return c;
}
