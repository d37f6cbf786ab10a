// What a run that writes nothing would have made: its folders and files, kept as names, so that
// the run finds them again and fails where a run that writes would have failed.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"

namespace desktop {

namespace {

const UnwrittenName* unwritten_at(const std::string& host) {
  const auto it = files().unwritten.find(folded(host));
  return it == files().unwritten.end() ? nullptr : &it->second;
}

std::string folder_of(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : host.substr(0, slash);
}

// What the disk holds at `host`: 0 nothing, 1 a folder, 2 anything else.
int on_disk(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : 2;
}

}  // namespace

bool make_unwritten(const std::string& host, bool folder) {
  const std::string parent = folder_of(host);
  const UnwrittenName* above = unwritten_at(parent);
  // Windows makes nothing in a folder that is not there, nor below a file.
  if (above ? above->folder == false : on_disk(parent) != 1) return false;
  // Nothing that this run did not make lies below a folder it made.
  const UnwrittenName* there = unwritten_at(host);
  const int disk = there || above ? 0 : on_disk(host);
  const bool is_folder = there ? there->folder : disk == 1;
  const bool is_file = there ? !there->folder : disk == 2;
  // A folder is made only where there is no name at all; a file replaces a file, never a folder.
  if (is_folder || (folder && is_file)) return false;
  // A file written again keeps the name it was made with, as Windows keeps it.
  files().unwritten.emplace(folded(host), UnwrittenName{host, folder});
  return true;
}

bool find_unwritten(LPCSTR name, LPWIN32_FIND_DATAA found) {
  if (files().unwritten.empty()) return false;
  std::string host;
  if (!plain_host_path(name, host)) host = resolve_valid(name);
  if (host.empty()) return false;
  const UnwrittenName* made = unwritten_at(host);
  if (!made) return false;
  std::memset(found, 0, sizeof *found);
  found->dwFileAttributes = made->folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  std::string room;
  const std::string_view last =
      ansi_of_utf8(std::string_view(made->host).substr(made->host.rfind('/') + 1), room);
  std::memcpy(found->cFileName, last.data(), std::min<size_t>(last.size(), MAX_PATH - 1));
  return true;
}

}  // namespace desktop
