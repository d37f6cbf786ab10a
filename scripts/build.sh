#!/usr/bin/env bash
# Configures and builds everything (host build and stub) in build/, after installing what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
