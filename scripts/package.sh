#!/usr/bin/env bash
# Makes the Debian package of sfxtool, sfxtool_<version>_<arch>.deb, from the build's install
# rules: the tool (which carries the stub) and its manual page, under /usr.
#
#   scripts/package.sh [-n] [-B build-folder] [-o output-folder]
#
# The build folder (default build) is built first unless -n is given; the package goes into the
# output folder (default <build-folder>/package).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=
make=1
while getopts "nB:o:" option; do
  case $option in
    n) make=0 ;;
    B) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '5p' "$0" >&2; exit 2 ;;
  esac
done
out=${out:-$build/package}

if [ "$make" = 1 ]; then
  ./scripts/setup.sh
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build"
fi

tool=$build/builder/sfxtool
version=$("$tool" --version | sed -n '1s/^sfxtool //p')
arch=$(dpkg --print-architecture)
# The package declares no shared library to depend on, so the tool must need none.
if readelf -d "$tool" | grep -q '(NEEDED)'; then
  echo "package: $tool needs shared libraries; it is linked statically only where zlib's" \
    "static archive (libz.a, from zlib1g-dev) was found when the build was configured" >&2
  exit 1
fi

umask 022
mkdir -p "$out"
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
cmake --install "$build" --prefix "$stage/usr" --strip >/dev/null
gzip -9n "$stage/usr/share/man/man1/sfxtool.1"

mkdir "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: sfxtool
Version: $version
Architecture: $arch
Maintainer: Tarvex Self-Extractor developers <maintainers@tarvex.invalid>
Installed-Size: $(du -sk --apparent-size "$stage/usr" | cut -f1)
Section: utils
Priority: optional
Suggests: osslsigncode, dosfstools, mtools
Description: makes self-extracting ZIP archives for 32-bit Windows
 sfxtool puts a ZIP archive, or one it makes from folders, behind a small
 Windows program that unzips it where the user chooses, alone or over a set of
 disks. It also shows what such a self-extractor holds, and tests or extracts
 it here with the program's own code. The program is built into sfxtool, which
 is linked statically. Only two options call other programs: osslsigncode to
 sign (build --sign), dosfstools and mtools for floppy images (build --images).
CONTROL

deb=$out/sfxtool_${version}_$arch.deb
dpkg-deb --root-owner-group --build "$stage" "$deb" >/dev/null
echo "package: $deb, $(stat -c %s "$deb") bytes"
