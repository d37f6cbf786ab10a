// Option parsing, help texts and subcommand dispatch for sfxtool.
#include "builder/command_line.h"

#include <malloc.h>

#include <algorithm>
#include <new>

#include "builder/commands.h"
#include "builder/exit_codes.h"
#include "builder/progress_line.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace {

// Adding a subcommand means a file that defines it and one line here.
std::vector<Command> all_commands() {
  // The order here is the order in which program_help lists the commands.
  return {build_command(), info_command(), extract_command(), test_command()};
}

// Headings are skipped because "--=x" leads to a search for an empty name: without the test it
// would match a heading and call its null callback. The pointer refers into `defs` and lasts only
// as long as the list does.
const OptionDef* find_long(const std::vector<OptionDef>& defs, const std::string& name) {
  for (const OptionDef& s : defs)
    if (!s.long_name.empty() && s.long_name == name) return &s;
  return nullptr;
}

// An option without a letter has short_name 0, which no character of a command-line argument
// equals.
const OptionDef* find_short(const std::vector<OptionDef>& defs, char name) {
  for (const OptionDef& s : defs)
    if (!s.long_name.empty() && s.short_name == name) return &s;
  return nullptr;
}

std::string program_help(const std::vector<Command>& commands) {
  std::string text =
      "usage: sfxtool <command> [options]\n"
      "\n"
      "Makes self-extracting ZIP archives for 32-bit Windows, shows what they hold and extracts\n"
      "them here.\n"
      "\n"
      "commands:\n";
  for (const Command& c : commands) {
    std::string name = "  " + c.name;
    name.resize(std::max<size_t>(name.size() + 2, 12), ' ');
    text += name + c.summary + "\n";
  }
  text +=
      "\n'sfxtool <command> --help' describes a command and its options; 'sfxtool --version'\n"
      "shows the version and the stub that build starts from.\n\n";
  return text + exit_code_table;
}

}  // namespace

// Goes once from left to right and calls each option's callback at once, so options before a
// mistake have already taken effect when it throws. For a repeated option with a plain value the
// last one wins.
ParsedArguments parse_options(const std::vector<std::string>& args,
                              const std::vector<OptionDef>& defs) {
  ParsedArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      parsed.positional.insert(parsed.positional.end(),
                               args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // Later arguments are not looked at, so a mistake after --help goes unreported. In "--zip
    // --help" the word is taken as the value of --zip and never gets here.
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    // A lone "-" and an empty argument count as positional. What follows may read arg[1] because
    // at least two characters are left.
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    const OptionDef* def;
    std::string shown;
    std::string value;
    bool inline_value = false;
    if (arg[1] == '-') {
      // Only the first '=' splits: "--note=a=b" gives the option "--note" and the value "a=b".
      // Without one, substr takes the whole argument.
      const size_t equals = arg.find('=');
      shown = arg.substr(0, equals);
      def = find_long(defs, shown.substr(2));
      if (equals != std::string::npos) {
        inline_value = true;
        value = arg.substr(equals + 1);
      }
    } else {
      shown = arg.substr(0, 2);
      def = find_short(defs, arg[1]);
      // Everything after the letter is the value, so "-oout.exe" gives "out.exe". Flags cannot be
      // bundled, and '=' has no special meaning here.
      if (arg.size() > 2) {
        inline_value = true;
        value = arg.substr(2);
      }
    }
    if (!def) throw UsageError("unknown option '" + shown + "'");
    if (def->value_name.empty()) {
      // Depends on inline_value, not on the text, so "--auto=" is refused although its value is
      // empty.
      if (inline_value) throw UsageError("option '" + shown + "' takes no value");
    } else if (!inline_value) {
      if (i + 1 == args.size())
        throw UsageError("option '" + shown + "' needs a value (" + def->value_name + ")");
      // Takes the next argument whatever it looks like, even one starting with '-', and moves `i`
      // so that it is not parsed again.
      value = args[++i];
    }
    def->apply(value);
  }
  return parsed;
}

// The result refers into `parsed`, which must outlive it.
const std::string& only_self_extractor(const ParsedArguments& parsed) {
  if (parsed.positional.empty()) throw UsageError("no self-extractor given");
  if (parsed.positional.size() > 1)
    throw UsageError("unexpected argument '" + parsed.positional[1] + "'");
  return parsed.positional[0];
}

std::string command_help(const Command& command, const std::string& description,
                         const std::vector<OptionDef>& defs) {
  std::string text =
      "usage: sfxtool " + command.name + " " + command.arguments + "\n\n" + description + "\n\n";
  for (const OptionDef& s : defs) {
    if (s.long_name.empty()) {
      text += "\n" + s.help + ":\n";
      continue;
    }
    std::string left =
        s.short_name ? std::string("  -") + s.short_name + ", " : std::string("      ");
    left += "--" + s.long_name + (s.value_name.empty() ? "" : " " + s.value_name);
    if (left.size() + 2 > 28) {
      text += left + "\n" + std::string(28, ' ');
    } else {
      left.resize(28, ' ');
      text += left;
    }
    // Later lines of a long help text line up under its first.
    for (char ch : s.help)
      text += ch == '\n' ? std::string("\n") + std::string(28, ' ') : std::string(1, ch);
    text += "\n";
  }
  return text + "\n" + exit_code_table;
}

namespace {

// A command that fails part way leaves no progress line behind its message, nor a ticker.
int run_command(const Command& c, const std::vector<std::string>& args) {
  try {
    const int code = c.run(args);
    progress_end();
    return code;
  } catch (const UsageError& e) {
    progress_end();
    say(stderr, "sfxtool: ", e.what(), " (see 'sfxtool ", c.name, " --help')\n");
    return EXIT_MISUSE;
  } catch (const std::bad_alloc&) {
    progress_end();
    put_text(stderr, "sfxtool: out of memory\n");
    return EXIT_ERROR;
  } catch (const std::exception& e) {
    progress_end();
    say(stderr, "sfxtool: ", e.what(), "\n");
    return EXIT_ERROR;
  }
}

}  // namespace

int run_sfxtool(int argc, char** argv) {
  // Pieces of a megabyte pass from thread to thread; from the heap, glibc raises its threshold for
  // mapping them after the first is freed, and then keeps the freed ones, which made the peak
  // grow by a fifth. Mapped, each goes back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const std::vector<Command> commands = all_commands();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    put_text(stderr, program_help(commands));
    return EXIT_MISUSE;
  }
  if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    if (args[0] == "help" && args.size() > 1) {
      for (const Command& c : commands)
        if (c.name == args[1]) return c.run({"--help"});
      say(stderr, "sfxtool: unknown command '", args[1], "' (see 'sfxtool --help')\n");
      return EXIT_MISUSE;
    }
    put_text(stdout, program_help(commands));
    return EXIT_DONE;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "--version") return run_command(version_command(), rest);
  for (const Command& c : commands)
    if (c.name == args[0]) return run_command(c, rest);
  say(stderr, "sfxtool: unknown command '", args[0], "' (see 'sfxtool --help')\n");
  return EXIT_MISUSE;
}
