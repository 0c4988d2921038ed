#!/usr/bin/env bash
# Configures (once) and builds one preset: default, asan, tsan, deb, windows or windows-x86.
#
#   scripts/build.sh [PRESET] [--programs]
#
# --programs builds the programs alone (dvrfetch, dvrfetch-cli, dvrsim and the stand-in library),
# without the tests and benchmarks and without what only they need installed: what
# scripts/run.sh wants. A later build of the same preset without it adds the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
programs_only=
[ "${2:-}" = --programs ] && programs_only=1

case "$preset" in
  windows | windows-x86) parts=(desktop windows) ;;
  deb) parts=(desktop packaging) ;;
  *) if [ -n "$programs_only" ]; then parts=(desktop); else parts=(desktop tests); fi ;;
esac
bash scripts/setup.sh "${parts[@]}"

# ccache, when installed, keeps compiled objects between builds and between clones: paths below
# the checkout are hashed relative to it, so a fresh clone of the same sources compiles nothing.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
# The Windows builds take the desktop program's Qt from scripts/qt-windows.sh: the 64-bit one is
# unpacked from a prebuilt archive or built when missing (about 35 minutes, once per machine);
# the 32-bit one only by the packaging path (scripts/deploy-windows.sh x86) or from an archive,
# so here it is used when it is there.
configure_args=()
case "$preset" in
  windows) configure_args=(-DDVRFETCH_WINDOWS_QT="$(bash scripts/qt-windows.sh x86_64 | tail -n 1)") ;;
  windows-x86)
    if qt=$(bash scripts/qt-windows.sh i686 --if-cached 2>/dev/null | tail -n 1); then
      configure_args=(-DDVRFETCH_WINDOWS_QT="$qt")
    fi
    ;;
esac
cache=build/$preset/CMakeCache.txt
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache" 2>/dev/null || true; }
configured_qt=$(cached DVRFETCH_WINDOWS_QT)
if [ -n "$programs_only" ]; then
  [ -f "$cache" ] || configure_args+=(-DBUILD_TESTING=OFF -DDVRFETCH_BENCHMARKS=OFF)
elif [ "$preset" = default ] && [ "$(cached BUILD_TESTING)" = OFF ]; then
  # Configured by scripts/run.sh for the programs alone: now with the tests. (Other presets that
  # leave the tests out, such as deb and fuzz, do so on purpose.)
  configure_args+=(-DBUILD_TESTING=ON)
fi
configure=
[ -f "build/$preset/build.ninja" ] || configure=1
[ -z "$programs_only" ] && [ "$preset" = default ] && [ "$(cached BUILD_TESTING)" = OFF ] && configure=1
if [[ "${configure_args[*]}" == *DVRFETCH_WINDOWS_QT=* ]] &&
  [[ " ${configure_args[*]} " != *" -DDVRFETCH_WINDOWS_QT=$configured_qt "* ]]; then
  configure=1
fi
[ -z "$configure" ] || cmake --preset "$preset" "${configure_args[@]}"
if [ -n "$programs_only" ]; then
  cmake --build --preset "$preset" --target dvrfetch dvrfetch-cli dvrsim dvrsdk_sim
else
  cmake --build --preset "$preset"
fi
