// The subcommands of sfxtool; command_line.cpp lists them, one file each implements them.
#pragma once

#include "builder/command_line.h"

Command build_command();
Command info_command();
Command extract_command();
Command test_command();
// Not a subcommand but the option --version, which takes options of its own.
Command version_command();
