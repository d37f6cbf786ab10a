#!/usr/bin/env bash
# The main job: builds everything, makes a demo self-extractor from samples/demo, shows what it
# holds, and extracts it with the stub's own code into build/demo/out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh

tool=build/builder/sfxtool
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"

"$tool" build -o "$demo/DEMO.EXE" --folder "." --caption "Tarvex demo" \
  --info "A demo self-extractor made from samples/demo." samples/demo
echo
"$tool" info "$demo/DEMO.EXE"
echo
"$tool" extract "$demo/DEMO.EXE" -d "$demo/out"
echo
echo "Written into $demo/out:"
(cd "$demo/out" && find . -mindepth 1 | sort | sed 's|^\./|  |')
