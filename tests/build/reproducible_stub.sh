#!/usr/bin/env bash
# Builds the stub twice from copies of the source in two differently named folders, a few
# seconds apart, and fails unless the catalog sources and the two programs are byte for byte
# the same: nothing of the time or the folders may reach the image.
#
#   reproducible_stub.sh SOURCE_DIR MAKE_RESOURCES WORK_DIR
set -euo pipefail
source_dir=$1
make_resources=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
builds=("$work/one" "$work/second-build-with-a-longer-folder-name")
for build in "${builds[@]}"; do
  mkdir -p "$build/src/tests" "$build/generated/resources"
  # What the stub's configuration reads: the top-level list, cmake/, the system's folders and
  # the e2e and differential programs that the Windows build describes beside the stub.
  cp -r "$source_dir/CMakeLists.txt" "$source_dir/cmake" "$source_dir/startup" \
    "$source_dir/extract" "$source_dir/inflate" "$source_dir/ui" "$source_dir/resources" \
    "$source_dir/platform" "$build/src/"
  cp -r "$source_dir/tests/e2e" "$source_dir/tests/differential" "$build/src/tests/"
  "$make_resources" "$build/generated/resources/catalog_data.cpp"
  cmake -S "$build/src" -B "$build/out" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$build/src/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DSFX_GENERATED_DIR="$build/generated" >"$build/configure.log"
  cmake --build "$build/out" --target sfxstub >"$build/build.log"
  # Time stamps count seconds: the second build starts in a later one.
  sleep 2
done

status=0
for file in generated/resources/catalog_data.cpp out/sfxstub.exe; do
  if cmp "${builds[0]}/$file" "${builds[1]}/$file"; then
    echo "same: $file ($(stat -c %s "${builds[0]}/$file") bytes)"
  else
    echo "DIFFERENT: $file"
    status=1
  fi
done
[ $status -eq 0 ] && rm -rf "$work"
exit $status
