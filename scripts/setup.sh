#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; quick when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  # fonts-wine: Wine's own fonts, the dialogs' "MS Sans Serif" and the caption buttons' symbols
  wine wine32:i386 fonts-wine xvfb x11-utils xauth imagemagick
  zip unzip p7zip-full libarchive-tools python3 hyperfine time file
  zopfli pigz libdeflate-tools
  dosfstools mtools
  osslsigncode openssl
  # localedef and the locale sources: the Wine tests in code page 932 make a Japanese locale
  locales
  # a Japanese face, so that Wine draws the texts of a code page 932 package in its screenshots
  fonts-ipafont-gothic
  # scripts/package.sh: dpkg-deb makes the Debian package; the tests check the manual page with groff
  dpkg groff-base
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# Wine's 32-bit half lives in the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=${p#*:}
  [ "$arch" = "$p" ] && arch=""
  query=$name
  [ -n "$arch" ] && query="$name:$arch"
  if ! dpkg-query -W -f='${Status}' "$query" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
