# Shared by the install tests: runs a command chrooted into a folder that holds nothing but what
# the test put there, so that no path of the build tree can be reached by any name. Root can
# chroot; anyone else needs a user namespace. Sourced, not run.
in_empty_root() {
  local root=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    chroot "$root" "$@"
  else
    unshare --user --map-root-user chroot "$root" "$@"
  fi
}

check_empty_root_works() {
  if [ "$(id -u)" -ne 0 ] && ! unshare --user --map-root-user true 2>/dev/null; then
    echo "$1: needs root or user namespaces (unshare -r) to run the tool in an empty root" >&2
    exit 1
  fi
}
