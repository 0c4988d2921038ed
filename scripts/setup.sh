#!/usr/bin/env bash
# Installs every Debian package that building, testing and running dvrfetch needs.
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
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
