#!/usr/bin/env bash
# The desktop program's sources as the Windows compiler sees them. Debian has no Qt for Windows,
# so the desktop program is never built for Windows here; this compiles every app/ source with
# MinGW-w64 against Debian's Qt 6 headers and the moc/uic output of the Linux build, syntax
# only, so that code inside the Windows branches (_WIN32, Q_OS_WIN) is at least compiled.
# Needs the default build first (its app/*_autogen folders).
# Usage: scripts/check-app-windows-syntax.sh [LINUX_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
compiler=x86_64-w64-mingw32-g++-posix
qt=/usr/include/x86_64-linux-gnu/qt6

autogen=()
for folder in "$build"/app/*_autogen/include; do
  [ -d "$folder" ] && autogen+=("-I$folder")
done
if [ ${#autogen[@]} -eq 0 ]; then
  echo "check-app-windows-syntax: no moc/uic output under $build/app: build the default preset first" >&2
  exit 2
fi

# The header-only libraries from Debian (asio for the demo's simulator, nlohmann-json), without
# the rest of /usr/include, which is the Linux system's.
headers=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-app-syntax.XXXXXX")
trap 'rm -rf "$headers"' EXIT
for entry in asio.hpp asio nlohmann CLI; do
  ln -s "/usr/include/$entry" "$headers/$entry"
done

failed=0
checked=0
for source in app/*.cpp; do
  checked=$((checked + 1))
  if ! "$compiler" -fsyntax-only -std=c++20 -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NO_DEBUG -DUNICODE \
      -DASIO_STANDALONE -I. "${autogen[@]}" -isystem "$headers" -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
      "$source"; then
    echo "check-app-windows-syntax: $source does not compile for Windows" >&2
    failed=$((failed + 1))
  fi
done
echo "check-app-windows-syntax: $checked app/ sources compiled for Windows (syntax only), $failed failed"
[ "$failed" -eq 0 ]
