// The DOS read-only attribute of the simulated desktop's files, and the writes it refuses.
#include <sys/stat.h>

#include <string>

#include "platform/host/descriptor_walk.h"
#include "platform/host/files_internal.h"

namespace desktop {

namespace {

// Wine gives a host file the read-only attribute when its mode has no write bit at all.
bool without_write_bits(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool write_refused(const std::string& host) {
  struct stat st;
  if (host_lstat(host.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && without_write_bits(st);
  // A new name goes into its folder, which must take one.
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
  return host_stat(folder.c_str(), &st) == 0 && without_write_bits(st);
}

}  // namespace desktop
