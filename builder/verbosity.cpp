// The process-wide verbosity and the options that set it.
#include "builder/verbosity.h"

#include "builder/tool_error.h"

namespace {
Verbosity level = Verbosity::normal;
}

Verbosity verbosity() {
  return level;
}

void set_verbosity(Verbosity chosen) {
  level = chosen;
}

std::vector<OptionDef> verbosity_options(VerbosityGiven& given, const char* verbose_help) {
  return {
      {"quiet", 'q', "",
       "only errors: no progress line, no list, no summary, no notes (a\nquestion the "
       "command must ask is still asked)",
       [&given](const std::string&) { given.quiet = true; }},
      {"verbose", 'v', "", verbose_help, [&given](const std::string&) { given.verbose = true; }},
  };
}

void take_verbosity(const VerbosityGiven& given) {
  if (given.quiet && given.verbose) throw UsageError("-q and -v exclude each other");
  set_verbosity(given.quiet     ? Verbosity::quiet
                : given.verbose ? Verbosity::verbose
                                : Verbosity::normal);
}
