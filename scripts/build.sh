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
# The Windows builds take the desktop program's Qt from scripts/qt-windows.sh: the 64-bit one is
# built when missing (about 35 minutes, once per machine); the 32-bit one only by the packaging
# path (scripts/deploy-windows.sh x86), so here it is used when it is already there.
configure_args=()
case "$preset" in
  windows) configure_args=(-DDVRFETCH_WINDOWS_QT="$(bash scripts/qt-windows.sh x86_64 | tail -n 1)") ;;
  windows-x86)
    if qt=$(bash scripts/qt-windows.sh i686 --if-cached 2>/dev/null | tail -n 1); then
      configure_args=(-DDVRFETCH_WINDOWS_QT="$qt")
    fi
    ;;
esac
configured_qt=$(sed -n 's/^DVRFETCH_WINDOWS_QT:PATH=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)
if [ ! -f "build/$preset/build.ninja" ] ||
  { [ ${#configure_args[@]} -gt 0 ] && [ "-DDVRFETCH_WINDOWS_QT=$configured_qt" != "${configure_args[0]}" ]; }; then
  cmake --preset "$preset" "${configure_args[@]}"
fi
cmake --build --preset "$preset"
