// "sfxtool --version": the tool's version, and the size and CRC-32 of the stub it builds from.
#include "builder/builtin_stub.h"
#include "builder/commands.h"
#include "builder/config_block.h"
#include "builder/file_io.h"
#include "builder/pe_image.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"

namespace {

const char* description =
    "Shows the version of sfxtool and the size and CRC-32 of the stub that 'sfxtool build'\n"
    "starts from: the one built into sfxtool, or the --stub FILE given, which is then compared\n"
    "with the built-in one. 'sfxtool info' shows the same numbers for the stub a self-extractor\n"
    "was made from.";

std::string stub_line(const std::string& path) {
  if (path.empty()) {
    if (builtin_stub().empty()) return "none built in";
    return "built in, " + stub_size_and_crc(identify_stub(builtin_stub()));
  }
  const Bytes stub = read_whole_file(path, "stub");
  read_pe_image(stub, "the stub");
  locate_config_block(stub);
  const StubIdentity id = identify_stub(stub);
  return path + ", " + stub_size_and_crc(id) +
         (id.builtin ? ", the built-in one" : ", not the built-in one");
}

int run_version(const Command& self, const std::vector<std::string>& args) {
  std::string stub;
  const std::vector<OptionDef> defs = {
      {"stub", 0, "FILE", "show this stub instead of the built-in one",
       [&stub](const std::string& v) { stub = v; }},
  };
  const ParsedArguments parsed = parse_options(args, defs);
  if (parsed.help) {
    put_text(stdout, command_help(self, description, defs));
    return 0;
  }
  if (!parsed.positional.empty())
    throw UsageError("unexpected argument '" + parsed.positional[0] + "'");
  put_text(stdout, "sfxtool " SFX_VERSION "\nstub: " + stub_line(stub) + "\n");
  return 0;
}

}  // namespace

Command version_command() {
  Command c;
  c.name = "--version";
  c.arguments = "[--stub FILE]";
  c.summary = "show the version and the stub";
  c.run = [c](const std::vector<std::string>& args) { return run_version(c, args); };
  return c;
}
