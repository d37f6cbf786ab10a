// How much a command says: only its errors, its usual report, or a line for every entry too;
// one setting for the process, from -q/--quiet and -v/--verbose.
#pragma once

#include <cstdio>
#include <vector>

#include "builder/command_line.h"
#include "builder/text_output.h"

enum class Verbosity { quiet, normal, verbose };

Verbosity verbosity();
void set_verbosity(Verbosity level);

// What a command line gave; the two exclude each other.
struct VerbosityGiven {
  bool quiet = false;
  bool verbose = false;
};

// The two options for a command's table; `verbose_help` says what -v lists for that command.
std::vector<OptionDef> verbosity_options(VerbosityGiven& given, const char* verbose_help);
// Sets the process-wide verbosity from what was given; a UsageError for both.
void take_verbosity(const VerbosityGiven& given);

// say(), but nothing when quiet: for reports, summaries and notes, never for an error or a
// message that explains why a command did not succeed.
template <class... Parts>
void say_info(std::FILE* to, const Parts&... parts) {
  if (verbosity() != Verbosity::quiet) say(to, parts...);
}
