#!/usr/bin/env bash
# Makes the Debian package of a finished build and checks what it holds and declares, then runs
# the packaged tool in a root that holds nothing but the package's files.
#
#   debian_package_test.sh SOURCE-FOLDER BUILD-FOLDER VERSION
set -euo pipefail
source=$1
build=$2
version=$3
here=$(dirname "$0")
. "$here/in_empty_root.sh"
check_empty_root_works debian_package_test

fail() {
  echo "debian_package_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source/scripts/package.sh" -n -B "$build" -o "$work" >"$work/package.out" ||
  fail "scripts/package.sh failed: $(cat "$work/package.out")"
deb=$work/sfxtool_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$work")"

listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort)
expected="-rw-r--r-- root/root ./usr/share/man/man1/sfxtool.1.gz
-rwxr-xr-x root/root ./usr/bin/sfxtool
drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/"
[ "$listing" = "$expected" ] || fail "the package holds:
$listing"

# The tool is static: no shared library to depend on; the programs that two options call are
# suggested.
for field in Package Version Architecture Suggests Depends Pre-Depends Recommends; do
  printf '%s=%s\n' "$field" "$(dpkg-deb -f "$deb" "$field")"
done >"$work/fields"
[ "$(cat "$work/fields")" = "Package=sfxtool
Version=$version
Architecture=$(dpkg --print-architecture)
Suggests=osslsigncode, dosfstools, mtools
Depends=
Pre-Depends=
Recommends=" ] || fail "the package declares: $(cat "$work/fields")"

dpkg-deb -x "$deb" "$work/root"
shown=$(in_empty_root "$work/root" /usr/bin/sfxtool --version | head -1)
[ "$shown" = "sfxtool $version" ] || fail "the packaged tool says: $shown"
zcat "$work/root/usr/share/man/man1/sfxtool.1.gz" | grep -q '^\.TH SFXTOOL 1 ' ||
  fail "the packaged manual page has no title line"
echo "debian_package_test: $(basename "$deb"), $(stat -c %s "$deb") bytes"
