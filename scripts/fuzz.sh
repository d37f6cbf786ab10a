#!/usr/bin/env bash
# Builds a fuzz target with clang, libFuzzer and the sanitizers in build-fuzz/ and runs it.
#
#   scripts/fuzz.sh [-t target] [-j workers] [seconds] [-- libFuzzer options...]
#
# target: a tests/fuzz/<target>_fuzz.cpp (default inflate); seconds: how long each worker runs
# (default 600); workers: parallel fuzzing processes (default 1). The working corpus lives in
# build-fuzz/fuzz/<target>/corpus and starts from the seeds in tests/fuzz/corpus/<target>; new
# inputs go there, crashing inputs to build-fuzz/fuzz/<target>/artifacts. An input worth keeping
# as a seed is copied into tests/fuzz/corpus/<target> by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

target=inflate
workers=1
while getopts "t:j:" option; do
  case $option in
    t) target=$OPTARG ;;
    j) workers=$OPTARG ;;
    *) sed -n '4p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seconds=600
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  seconds=$1
  shift
fi
[ "${1:-}" = "--" ] && shift

seeds=$root/tests/fuzz/corpus/$target
if [ ! -f "$root/tests/fuzz/${target}_fuzz.cpp" ] || [ ! -d "$seeds" ]; then
  echo "fuzz: no target \"$target\" (tests/fuzz/${target}_fuzz.cpp and its corpus)" >&2
  exit 2
fi

# SFX_FUZZ_BUILD names another build folder, for fuzzing beside someone else's build-fuzz/.
build=${SFX_FUZZ_BUILD:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DSFX_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${target}_fuzz"

work=$build/fuzz/$target
mkdir -p "$work/corpus" "$work/artifacts"
options=(
  -max_total_time="$seconds"
  -use_value_profile=1
  -print_final_stats=1
  -artifact_prefix="$work/artifacts/"
)
if [ "$workers" -gt 1 ]; then
  # Each worker logs to fuzz-<n>.log in the working folder.
  options+=(-jobs="$workers" -workers="$workers")
fi

cd "$work"
echo "fuzz: $build/tests/fuzz/${target}_fuzz ${options[*]} $* $work/corpus $seeds"
exec "$build/tests/fuzz/${target}_fuzz" "${options[@]}" "$@" "$work/corpus" "$seeds"
