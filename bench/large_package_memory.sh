#!/bin/sh
# Peak memory of sfxtool info, test and extract on one large self-extractor, which none of them
# may hold whole: at most 128 MB each, whatever the package's size.
#
#     bench/large_package_memory.sh SFXTOOL [SIZE [SCRATCH]]
#
# SIZE (head -c's form, default 1200M) of random bytes in one file, built with --level 0 into
# SCRATCH (default: a new folder under /tmp, removed at the end); needs twice SIZE and more of
# free disk there, and /usr/bin/time.
set -eu
tool=$(realpath "$1")
size=${2:-1200M}
if [ $# -ge 3 ]; then
  scratch=$3
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d /tmp/sfxtool-memory-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
fi
cd "$scratch"
rm -rf in out big.exe
mkdir in
head -c "$size" /dev/urandom >in/data
"$tool" build -q --level 0 -o big.exe in
echo "$(wc -c <big.exe) bytes in big.exe"
peak() {
  /usr/bin/time -f %M -o peak.txt "$tool" "$@" >/dev/null
  printf '%-8s %8s kB peak\n' "$1" "$(cat peak.txt)"
}
peak info big.exe
peak test -q big.exe
peak extract -q big.exe -d out
rm -rf in out big.exe peak.txt
