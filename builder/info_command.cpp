// "sfxtool info": what a self-extractor holds, and whether it passes the stub's start-up checks.
#include <filesystem>

#include "builder/commands.h"
#include "builder/file_io.h"
#include "builder/sfx_report.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace {

const char* description =
    "Shows the layout of a self-extractor, its configuration block and header strings, and its\n"
    "entries, and checks it the way the stub does when it starts: the stub CRC, the entry point,\n"
    "the end record, and the walk over the records from the archive's start. The exit code is 1\n"
    "when a check fails.";

// Prints the report on standard output; true when the file passes the checks.
bool print_report(FileView& file) {
  const SfxReport report = examine_self_extractor(file);
  write_report(file, report, [](const std::string& text) { put_text(stdout, text); });
  return report_passes(report);
}

// A file on disk is read a window at a time, never whole; a pipe or a device cannot be read at
// an offset, so it is read whole, as it comes.
bool print_report(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    const Bytes whole = read_whole_file(path, "self-extractor");
    FileView file(whole);
    return print_report(file);
  }
  const InputFile in(path, "self-extractor");
  FileView file(in);
  return print_report(file);
}

int run_info(const Command& self, const std::vector<std::string>& args) {
  const std::vector<OptionDef> defs;
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return 0;
  }
  const std::string& path = only_self_extractor(parsed);
  if (!print_report(path)) {
    std::fflush(stdout);
    say(stderr, "sfxtool: ", path, " fails the stub's checks\n");
    return 1;
  }
  return 0;
}

}  // namespace

Command info_command() {
  Command c;
  c.name = "info";
  c.arguments = "SELF-EXTRACTOR";
  c.summary = "show what a self-extractor holds and check it";
  c.run = [c](const std::vector<std::string>& args) { return run_info(c, args); };
  return c;
}
