#!/usr/bin/env bash
# The main job: builds everything and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
./bench/decoder
