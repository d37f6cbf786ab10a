// The system calls that the desktop's file calls make on host paths: below the folder where links
// are refused, each path is reached by descriptors from that folder's own, never through a link.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <string_view>

namespace desktop {

// Below the folder where links are refused, a path is reached from a descriptor of that folder,
// taken when first needed, one name after another without following a symbolic link, and the
// last name is asked of the folder reached (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
// walks it in one call where the kernel has it). Another process may swap a folder on the way
// for a link at any moment: the walk never passes through one. A link met on the way is
// recorded (link_refused) and the call fails with ELOOP; from then on nothing more is created
// or opened for writing below the folder, so that the run stops there. A remembered folder below
// it holds a descriptor of itself (known_folders.cpp), from which the walk starts. Everywhere
// else these are the plain calls.

// As lstat(): a last name that is a link is described as the link.
int host_lstat(const char* path, struct stat* st);
// As stat(), for the answers Windows gives of a name: a last name that is a link is described
// as what it names, as Windows describes it.
int host_stat(const char* path, struct stat* st);
// As open(), O_CLOEXEC added; below the folder O_NOFOLLOW too, and a link in the last name is
// refused as one on the way is.
int host_open(const char* path, int flags, mode_t mode = 0);
int host_mkdir(const char* path, mode_t mode);
DIR* host_opendir(const char* path);
int host_statfs(const char* path, struct statfs* fs);

// True when `host` lies below the folder where links are refused.
bool below_refused_links(std::string_view host);
// For a folder below that folder that lstat() has just described as `st`: a descriptor of it
// (O_PATH), reached as above and checked to be that very folder, for the caller to keep; else -1.
int hold_folder(std::string_view host, const struct stat& st);
// Closes the descriptor of the folder where links are refused; reset_files() calls it.
void release_refusing_folder();

}  // namespace desktop
