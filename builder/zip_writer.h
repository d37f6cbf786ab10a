// Writing a ZIP archive from folders, in the form the stub extracts: local headers that carry
// CRC and sizes, stored or deflated entries, the traditional password scheme.
#pragma once

#include <string>
#include <vector>

#include "builder/byte_io.h"
#include "builder/folder_scan.h"

struct ZipWriteSettings {
  int level = 9;         // zlib's deflate level; 0 stores every entry
  std::string password;  // empty: no encryption
};

// Throws a ToolError for what makes the archive impossible: more than 65,535 entries, a file of
// 4 GiB or more (or more than that in all). Returns every name problem that only names from host
// folders have: a '\\', a name ending in a dot or blank, which Windows would drop, and a folder
// whose name differs from another's only in case. Every other name problem (lengths, devices,
// characters, files that differ only in case) is found once the names are in the target code
// page, so that the build lists them all together (BuildSettings::name_problems).
std::vector<std::string> check_extractable(const std::vector<FolderItem>& items);

// The archive of the items, their files read now. Each file is deflated at the settings' level
// and stored instead when that does not make it smaller; times are the files' DOS times; the
// names are the host's, marked as UTF-8.
Bytes write_zip(const std::vector<FolderItem>& items, const ZipWriteSettings& settings);
