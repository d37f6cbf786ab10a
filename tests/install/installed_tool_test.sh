#!/usr/bin/env bash
# Installs sfxtool into a fresh prefix and uses the installed tool in a root that holds only that
# prefix and the test's files: it must build, show and extract a self-extractor from its own
# built-in stub, with the build tree (its stub included) out of reach.
#
#   installed_tool_test.sh BUILD-FOLDER VERSION
set -euo pipefail
build=$1
version=$2
here=$(dirname "$0")
. "$here/in_empty_root.sh"
check_empty_root_works installed_tool_test

fail() {
  echo "installed_tool_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
prefix=/opt/sfx
cmake --install "$build" --prefix "$root$prefix" >/dev/null

# Exactly the tool and its page: anything else would be left behind by a copy of the one file.
installed=$(cd "$root$prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./bin/sfxtool ./share/man/man1/sfxtool.1 " ] || fail "installed: $installed"
groff -man -ww -z "$root$prefix/share/man/man1/sfxtool.1" 2>"$work/groff" || fail "groff failed"
[ ! -s "$work/groff" ] || fail "the manual page has troff warnings: $(cat "$work/groff")"
for command in build info extract test '\\-\\-version'; do
  grep -qx ".SS $command" "$root$prefix/share/man/man1/sfxtool.1" ||
    fail "the manual page has no section for $command"
done

# What the built-in stub must be: the build's stub, as this build made it last.
read -r size crc < <(python3 -c 'import sys, zlib
d = open(sys.argv[1], "rb").read()
print(len(d), "0x%08x" % zlib.crc32(d))' "$build/win32/sfxstub.exe")

sfxtool() {
  in_empty_root "$root" "$prefix/bin/sfxtool" "$@"
}

shown=$(sfxtool --version)
[ "$shown" = "sfxtool $version
stub: built in, $size bytes, CRC-32 $crc" ] || fail "--version says: $shown"

mkdir -p "$root/data/src/docs/empty-folder"
seq 1 5000 >"$root/data/src/docs/numbers.txt"
printf 'hello\n' >"$root/data/src/readme.txt"
: >"$root/data/src/empty.txt"
sfxtool build -o /data/SETUP.EXE --caption Installed /data/src >"$work/build.out" ||
  fail "build failed: $(cat "$work/build.out")"
sfxtool info /data/SETUP.EXE >"$work/info.out" || fail "info failed: $(cat "$work/info.out")"
grep -qx "stub: $size bytes, CRC-32 $crc, the built-in one of this sfxtool" "$work/info.out" ||
  fail "info names the stub as: $(grep '^stub' "$work/info.out")"
grep -qx '  caption             "Installed"' "$work/info.out" || fail "info shows no caption"
sfxtool extract /data/SETUP.EXE -d /data/out >"$work/extract.out" 2>&1 ||
  fail "extract failed: $(cat "$work/extract.out")"
diff -r "$root/data/src" "$root/data/out" || fail "the extracted files differ from the sources"
echo "installed_tool_test: built, showed and extracted with the installed sfxtool $version"
