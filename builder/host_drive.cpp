// Host paths as the simulated desktop names them.
#include "builder/host_drive.h"

#include <cstring>
#include <filesystem>

#include "builder/tool_error.h"
#include "platform/host/code_pages.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

std::string desktop_path_of(const std::string& host_path) {
  const fs::path absolute = fs::absolute(host_path).lexically_normal();
  std::string windows = "Z:";
  std::string bytes;
  for (const fs::path& part : absolute.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;  // what a trailing '/' leaves
    for (unsigned char c : name) {
      if (c < 0x20 || std::strchr("\\<>:\"|?*", c))
        throw ToolError("'" + host_path + "' has a name Windows cannot use: '" + name + "'");
    }
    if (name.back() == '.' || name.back() == ' ')
      throw ToolError("'" + host_path + "' has a name that Windows would shorten: '" + name + "'");
    // The program names files in its code page, and the desktop reads those bytes back as the
    // host's UTF-8.
    char32_t missing = 0;
    if (!code_pages::encode_exact(GetACP(), name, bytes, missing))
      throw ToolError("'" + host_path + "' has a name that code page " + std::to_string(GetACP()) +
                      " cannot write: '" + name + "' (" + code_pages::describe(missing) + ")");
    windows += "\\" + bytes;
  }
  return windows == "Z:" ? "Z:\\" : windows;
}
