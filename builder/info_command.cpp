// "sfxtool info": what a self-extractor holds, and whether it passes the stub's start-up checks.
#include <filesystem>
#include <optional>

#include "builder/commands.h"
#include "builder/exit_codes.h"
#include "builder/file_io.h"
#include "builder/sfx_report.h"
#include "builder/target_code_page.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace {

const char* description =
    "Shows the layout of a self-extractor, its configuration block and header strings, and its\n"
    "entries, and checks it the way the stub does when it starts: the stub CRC, the entry point,\n"
    "the end record, and the walk over the records from the archive's start. The entries are the\n"
    "local headers that walk meets, which are what the stub extracts, each it passes over named\n"
    "with the reason; the central directory, which other ZIP tools read, must list the same\n"
    "entries by the same names, in any order. The exit code is 1 when a check fails, after the\n"
    "whole report, and 2 when the file cannot be read as a self-extractor at all. Names and\n"
    "header strings are bytes in the code page the self-extractor was made for, which its\n"
    "archive records; they are shown in UTF-8 as read in that code page, in the one --codepage N\n"
    "names, or in 1252 when nothing is recorded, with control characters as escapes (\\n, \\x1B,\n"
    "\\u009D, ...).";

// Prints the report on standard output; true when the file passes the checks.
bool print_report(FileView& file, std::optional<unsigned> code_page) {
  const SfxReport report = examine_self_extractor(file);
  write_report(
      file, report, [](const std::string& text) { put_text(stdout, text); }, code_page);
  return report_passes(report);
}

// A file on disk is read a window at a time, never whole; a pipe or a device cannot be read at
// an offset, so it is read whole, as it comes.
bool print_report(const std::string& path, std::optional<unsigned> code_page) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    const Bytes whole = read_whole_file(path, "self-extractor");
    FileView file(whole);
    return print_report(file, code_page);
  }
  const InputFile in(path, "self-extractor");
  FileView file(in);
  return print_report(file, code_page);
}

int run_info(const Command& self, const std::vector<std::string>& args) {
  std::optional<unsigned> code_page;
  const std::vector<OptionDef> defs = {
      {"codepage", 0, "N",
       "read names and header strings in this ANSI code page, whatever\nthe self-extractor "
       "records (874, 932, 936, 949, 950, 1250-1258)",
       [&code_page](const std::string& v) { code_page = parse_ansi_code_page(v); }},
  };
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return 0;
  }
  const std::string& path = only_self_extractor(parsed);
  if (!print_report(path, code_page)) {
    std::fflush(stdout);
    say(stderr, "sfxtool: ", path, " fails the stub's checks\n");
    return EXIT_NOT_DONE;
  }
  return EXIT_DONE;
}

}  // namespace

Command info_command() {
  Command c;
  c.name = "info";
  c.arguments = "SELF-EXTRACTOR [--codepage N]";
  c.summary = "show what a self-extractor holds and check it";
  c.run = [c](const std::vector<std::string>& args) { return run_info(c, args); };
  return c;
}
