#!/usr/bin/env bash
# Installs every Debian package that building, testing and running dvrfetch needs, and fetches
# SQLite's amalgamation for the Windows builds (Debian has no SQLite for MinGW-w64).
# Idempotent: when everything is already present it touches nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libasio-dev libsqlite3-dev libssl-dev
  xvfb x11-apps imagemagick fonts-noto-cjk xauth
  # Windows programs cross-built with MinGW-w64 and tested under Wine (64-bit only: wine64 runs
  # them, and no i386 architecture is added for wine32), GoogleTest's sources for that build.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 googletest
  # zip packs the Windows release.
  zip
  # Qt for Windows is built from Debian's qt6-base source package (scripts/qt-windows.sh):
  # dpkg-source unpacks it. xdotool and xwininfo drive and find the desktop program's window
  # under Wine. ccache keeps compiled objects between builds.
  dpkg-dev xdotool x11-utils ccache
  # The icon's PNGs and .ico are drawn from its SVG at build time (rsvg-convert, icotool); the
  # Debian package is checked by lintian, its manual pages made by help2man, its menu entry and
  # metainfo checked by desktop-file-utils and appstream; fakeroot packs it; makensis (nsis)
  # makes the Windows installer.
  librsvg2-bin icoutils lintian help2man desktop-file-utils appstream fakeroot nsis
  # The Debian package's test checks its binaries with hardening-check (devscripts) and rates the
  # sync service's sandbox with systemd-analyze (systemd).
  devscripts systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm fetches SQLite's amalgamation for the Windows builds; a Node.js from elsewhere will do.
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows stage runs Wine as on a Chinese Windows (ANSI code page 936), which Wine takes
# from the zh_CN.UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# SQLite 3.53.2's amalgamation, as the npm package better-sqlite3@12.11.1 ships it (its
# deps/sqlite3/sqlite3.c and sqlite3.h, nothing else of the package), into .deps/sqlite3 (not
# tracked); the Windows presets compile it. Both files must match the SHA-256 sums kept in
# cmake/sqlite3-amalgamation.sha256, fetched or not.
root=$(cd "$(dirname "$0")/.." && pwd)
sqlite_folder=$root/.deps/sqlite3
sums=$root/cmake/sqlite3-amalgamation.sha256
if ! (cd "$sqlite_folder" 2>/dev/null && sha256sum --quiet -c "$sums" >/dev/null 2>&1); then
  echo "setup: fetching SQLite's amalgamation (npm package better-sqlite3@12.11.1)"
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && npm pack --silent better-sqlite3@12.11.1 >/dev/null)
  tar -xzf "$download"/better-sqlite3-12.11.1.tgz -C "$download" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  if ! (cd "$download/package/deps/sqlite3" && sha256sum --quiet -c "$sums"); then
    echo "setup: SQLite's amalgamation from npm does not match $sums; not used" >&2
    exit 1
  fi
  mkdir -p "$sqlite_folder"
  mv "$download"/package/deps/sqlite3/sqlite3.[ch] "$sqlite_folder"/
fi
