// Where a command's password comes from: --password TEXT, --password-file FILE or the
// environment variable SFXTOOL_PASSWORD, which keep it off the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "builder/command_line.h"

// The environment variable that gives the password when no option does.
extern const char* const password_variable;

struct PasswordSources {
  std::optional<std::string> text;  // --password
  std::optional<std::string> file;  // --password-file
};

// The two options for a command's table; `purpose` is the first part of --password's help.
std::vector<OptionDef> password_options(PasswordSources& sources, const std::string& purpose);

struct ChosenPassword {
  std::string text;
  std::string source;  // for messages, never the password: "--password", "SFXTOOL_PASSWORD", ...
  bool from_environment = false;
};

// --password or --password-file, which exclude each other (a UsageError for both), else
// SFXTOOL_PASSWORD when it is set, even to nothing; none when none of them gives one. A file
// that cannot be read is a ToolError.
std::optional<ChosenPassword> chosen_password(const PasswordSources& sources);
