// Where the files of this machine appear on the simulated desktop: on drive Z:, whose root is
// the host's "/".
#pragma once

#include <string>

// The Windows path by which the simulated desktop reaches a host path (made absolute against the
// current folder first), in the desktop's ANSI code page. Throws a ToolError when Windows could
// not name it: a component with a backslash, a character Windows refuses, a trailing dot or
// blank, which Windows would drop, or a character the code page lacks (or a name that is not
// UTF-8).
std::string desktop_path_of(const std::string& host_path);
