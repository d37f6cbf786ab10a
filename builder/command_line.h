// The command line of sfxtool: subcommands, their options, and the help built from both.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One option of a subcommand. An entry with an empty long name is a heading in the help.
struct OptionDef {
  std::string long_name;   // without the leading "--"
  char short_name = 0;     // 0 = none
  std::string value_name;  // empty for a flag
  std::string help;
  std::function<void(const std::string& value)> apply;
};

struct ParsedArguments {
  std::vector<std::string> positional;
  bool help = false;  // -h or --help was given; nothing else was applied after it
};

// Applies the options in order; anything not introduced by '-' (and everything after "--")
// is positional. Throws UsageError on an unknown option or a missing or unexpected value.
ParsedArguments parse_options(const std::vector<std::string>& args,
                              const std::vector<OptionDef>& defs);

// The one self-extractor that info, extract and test are given; a UsageError for none or more.
const std::string& only_self_extractor(const ParsedArguments& parsed);

// A subcommand: `run` gets the arguments after its name and returns the exit code.
struct Command {
  std::string name;
  std::string arguments;  // shown after the name in the usage line
  std::string summary;
  std::function<int(const std::vector<std::string>& args)> run;
};

// The help of one subcommand: usage line, summary paragraph, its options, the exit codes.
std::string command_help(const Command& command, const std::string& description,
                         const std::vector<OptionDef>& defs);

// The whole program: dispatch on the first argument, "sfxtool: <message>" for every failure,
// which ends it with one of the codes of exit_codes.h.
int run_sfxtool(int argc, char** argv);
