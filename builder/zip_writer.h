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

// Throws a ToolError naming the first thing the stub could not extract as it stands: more
// than 65,535 entries, a file of 4 GiB or more (or more than that in all), names that Windows
// refuses or would change, and a folder whose name differs from another's only in case. The
// names' lengths and files that differ only in case are checked once the names are in the target
// code page.
void check_extractable(const std::vector<FolderItem>& items);

// The archive of the items, their files read now. Each file is deflated at the settings' level
// and stored instead when that does not make it smaller; times are the files' DOS times; the
// names are the host's, marked as UTF-8.
Bytes write_zip(const std::vector<FolderItem>& items, const ZipWriteSettings& settings);

// scan_folders, check_extractable and write_zip in one.
Bytes zip_folders(const std::vector<std::string>& folders, const ZipWriteSettings& settings);
