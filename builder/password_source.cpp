// The password from the command line, a file or the environment, whichever one is given.
#include "builder/password_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "builder/text_output.h"
#include "builder/tool_error.h"

const char* const password_variable = "SFXTOOL_PASSWORD";

namespace {

// The first line without its end, "\r\n" as well as "\n", as an editor on either system saves it.
std::string first_line_of_password_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw ToolError("cannot read password file '" + escaped(path) + "': is a folder");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    throw ToolError("cannot read password file '" + escaped(path) + "': " + std::strerror(errno));
  std::string line;
  read_line(f, line);
  const bool failed = std::ferror(f);
  const int why = errno;
  std::fclose(f);
  if (failed)
    throw ToolError("cannot read password file '" + escaped(path) + "': " + std::strerror(why));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::vector<OptionDef> password_options(PasswordSources& sources, const std::string& purpose) {
  return {
      {"password", 0, "TEXT",
       purpose +
           "\n(every user of this machine can read a command line: prefer\n--password-file or "
           "SFXTOOL_PASSWORD)",
       [&sources](const std::string& v) { sources.text = v; }},
      {"password-file", 0, "FILE",
       "the password is the first line of FILE, without its line end;\nwithout this option or "
       "--password, the environment variable\nSFXTOOL_PASSWORD gives it when it is set; the two "
       "options\nexclude each other",
       [&sources](const std::string& v) {
         if (v.empty()) throw UsageError("--password-file needs a file name");
         sources.file = v;
       }},
  };
}

std::optional<ChosenPassword> chosen_password(const PasswordSources& sources) {
  if (sources.text && sources.file)
    throw UsageError("--password and --password-file exclude each other");
  if (sources.text) return ChosenPassword{*sources.text, "--password", false};
  if (sources.file)
    return ChosenPassword{first_line_of_password_file(*sources.file),
                          "the password file '" + escaped(*sources.file) + "'", false};
  if (const char* value = std::getenv(password_variable))
    return ChosenPassword{value, password_variable, true};
  return std::nullopt;
}
