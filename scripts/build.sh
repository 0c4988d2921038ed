#!/usr/bin/env bash
# Configures (once) and builds one preset: default, asan, tsan, windows or windows-x86.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/setup.sh
# ccache, when installed, keeps compiled objects between builds and between clones: paths below
# the checkout are hashed relative to it, so a fresh clone of the same sources compiles nothing.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
if [ ! -f "build/$preset/build.ninja" ]; then
  cmake --preset "$preset"
fi
cmake --build --preset "$preset"
