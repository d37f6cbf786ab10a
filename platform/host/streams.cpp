// Named streams on the simulated desktop: "file:stream" on a drive that keeps them opens a
// stream of the file, as on NTFS. Streams live in memory files, one per stream, so that every
// handle to one reads and writes the same bytes with a position of its own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/desktop.h"
#include "platform/host/descriptor_walk.h"
#include "platform/host/desktop_internal.h"
#include "platform/host/files_internal.h"
#include "platform/win32.h"

using desktop::files;

namespace {

// The stream's key, or empty when `path` names no stream on a drive that keeps them. `named`
// is set when the name has a stream part at all.
std::string stream_key(LPCSTR path, bool& named, std::string& host) {
  named = false;
  if (!path) return "";
  // A colon other than a drive's is what a stream's name needs; most names have none.
  if (!std::strchr(path[0] && path[1] == ':' ? path + 2 : path, ':')) return "";
  desktop::WindowsPath parsed = desktop::parse(path);
  if (!parsed.valid || parsed.components.empty() || !parsed.drive) return "";
  std::string& last = parsed.components.back();
  size_t colon = last.find(':');
  if (colon == std::string::npos) return "";
  auto drive = files().drives.find(parsed.drive);
  if (drive == files().drives.end() || !drive->second.named_streams) return "";
  named = true;
  std::string stream = desktop::folded(std::string_view(last).substr(colon + 1));
  // "name:stream:$DATA" names the same stream as "name:stream".
  const std::string data_type = ":$data";
  if (stream.size() > data_type.size() &&
      stream.compare(stream.size() - data_type.size(), data_type.size(), data_type) == 0)
    stream.resize(stream.size() - data_type.size());
  last.resize(colon);
  if (stream.empty() || stream.find(':') != std::string::npos) return "";
  host = desktop::resolve_valid(desktop::parse_utf8(desktop::to_text(parsed)));
  if (host.empty() || desktop::is_directory(host)) return "";
  return host + ":" + stream;
}

}  // namespace

namespace desktop {

bool open_named_stream(LPCSTR path, int flags, int& fd) {
  bool named;
  std::string host;
  const std::string key = stream_key(path, named, host);
  fd = -1;
  if (!named) return false;
  if (key.empty()) return true;
  auto it = files().streams.find(key);
  if (it == files().streams.end()) {
    if (!(flags & O_CREAT)) return true;
    // A stream of a file that does not exist yet makes the file, empty.
    int file = desktop::host_open(host.c_str(), O_WRONLY | O_CREAT, 0644);
    if (file < 0) return true;
    close(file);
    int memory = memfd_create("stream", MFD_CLOEXEC);
    if (memory < 0) return true;
    it = files().streams.emplace(key, memory).first;
  }
  if ((flags & O_TRUNC) && ftruncate(it->second, 0) != 0) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(it->second);
  fd = open(self.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC);
  return true;
}

void close_streams() {
  for (auto& [key, fd] : files().streams) close(fd);
  files().streams.clear();
}

// ---- Test interface ----

void set_named_streams(char letter, bool kept) {
  auto it =
      files().drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == files().drives.end())
    return complain("set_named_streams on a drive that is not mapped");
  it->second.named_streams = kept;
}

void write_stream(const std::string& windows_path, const std::string& stream,
                  const std::string& data) {
  int fd;
  const std::string name = windows_path + ":" + stream;
  if (!open_named_stream(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, fd) || fd < 0)
    return complain("write_stream cannot make " + name);
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    complain("write_stream cannot write " + name);
  close(fd);
}

bool read_stream(const std::string& windows_path, const std::string& stream, std::string& data) {
  int fd;
  const std::string name = windows_path + ":" + stream;
  if (!open_named_stream(name.c_str(), O_RDONLY, fd) || fd < 0) return false;
  data.clear();
  char block[4096];
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) data.append(block, static_cast<size_t>(n));
  close(fd);
  return true;
}

std::vector<std::string> stream_names(const std::string& windows_path) {
  const std::string prefix = resolve(parse(windows_path)) + ":";
  std::vector<std::string> names;
  for (const auto& [key, fd] : files().streams)
    if (key.compare(0, prefix.size(), prefix) == 0) names.push_back(key.substr(prefix.size()));
  return names;
}

}  // namespace desktop
