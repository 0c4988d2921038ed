#!/usr/bin/env bash
# Configures (once) and builds one preset: default, asan, tsan, windows or windows-x86.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/setup.sh
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset"
fi
cmake --build --preset "$preset"
