#!/usr/bin/env bash
# The main job: builds everything, makes a demo self-extractor from samples/demo, shows what it
# holds, extracts it with the stub's own code into build/demo/out, then runs the self-extractor
# itself under Wine on a virtual display, unattended into build/demo/wine-out, checks that it
# wrote the same files, and keeps a picture of its dialog in build/demo/dialog.png.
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
echo
build/tests/e2e/wine_demo "$demo/DEMO.EXE" "$demo/wine-out" "$demo/out" "$demo/dialog.png"
