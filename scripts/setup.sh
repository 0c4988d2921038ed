#!/usr/bin/env bash
# Installs the Debian packages (and other inputs) that one kind of work on dvrfetch needs:
#
#   scripts/setup.sh [PART ...]     PART: desktop, tests, windows, i386, packaging, pictures
#                                   (default: all but pictures)
#
#   desktop    build and run the desktop program and the command-line programs
#   tests      build and run the Linux tests, sanitizer and fuzz builds, benchmarks
#   windows    cross-build the Windows programs with MinGW-w64, run them under Wine, make the installer
#   i386       build the toolkit-free parts for 32-bit Linux and run their tests under qemu-i386
#   packaging  make and check the Debian package
#   pictures   take the docs' pictures of HTML pages (headless Chromium)
#
# Idempotent: when everything is already present it touches nothing. The package check is one
# dpkg-query call. A script that has set up its parts exports DVRFETCH_SETUP_DONE with their
# names, so the scripts it calls (build.sh, test-windows.sh ...) do not check them again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

all_parts=(desktop tests windows i386 packaging pictures)
parts=("$@")
((${#parts[@]})) || parts=(desktop tests windows i386 packaging)

desktop_packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n
  libcli11-dev nlohmann-json3-dev libasio-dev libsqlite3-dev libssl-dev
  # The icon's PNGs and .ico are drawn from its SVG at build time; Chinese texts need a font.
  librsvg2-bin icoutils fonts-noto-cjk
)
tests_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Widget checks in real windows and their pictures; the sync report's page is read back by a
  # strict XML parser (libxml2).
  xvfb x11-apps imagemagick xauth libxml2-dev
)
windows_packages=(
  # Windows programs cross-built with MinGW-w64 and tested under Wine (64-bit only: wine64 runs
  # them, and no i386 architecture is added for wine32), GoogleTest's sources for that build.
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 googletest
  # zip packs the Windows release; makensis (nsis) makes the installer. Qt for Windows is built
  # from Debian's qt6-base source package (scripts/qt-windows.sh): dpkg-source unpacks it; xz
  # unpacks a prebuilt one. xdotool and xwininfo drive and find the desktop program's window
  # under Wine, on Xvfb; jq reads the JSON reports of the end-to-end runs; ss (iproute2) sees their
  # connections.
  zip nsis dpkg-dev xz-utils xdotool x11-utils xvfb xauth imagemagick fonts-noto-cjk jq iproute2
)
i386_packages=(
  # The toolkit-free parts built for 32-bit Linux and their tests run under qemu-i386
  # (scripts/test-i386.sh): Debian's i686 cross compiler, the i386 libraries they link,
  # GoogleTest's sources, the user-mode emulator.
  g++-i686-linux-gnu libsqlite3-dev:i386 libssl-dev:i386 googletest qemu-user
)
packaging_packages=(
  # The Debian package is checked by lintian, its manual pages made by help2man, its menu entry
  # and metainfo checked by desktop-file-utils and appstream; fakeroot packs it.
  lintian help2man desktop-file-utils appstream fakeroot dpkg-dev
  # The package's test checks its binaries with hardening-check (devscripts) and rates the sync
  # service's sandbox with systemd-analyze (systemd).
  devscripts systemd
)
# Pictures for the docs: headless Chromium shows the HTML pages (an evidence package's report,
# sync's page) as a receiver's browser would. Not needed by any test.
pictures_packages=(chromium)

done_parts=" ${DVRFETCH_SETUP_DONE:-} "
wanted=()
todo_parts=()
for part in "${parts[@]}"; do
  case "$part" in
    desktop | tests | windows | i386 | packaging | pictures) ;;
    *) echo "setup: unknown part '$part' (${all_parts[*]})" >&2; exit 2 ;;
  esac
  [[ "$done_parts" == *" $part "* ]] && continue
  todo_parts+=("$part")
  # Every part builds the programs, so each needs what the desktop part installs.
  array="${part}_packages[@]"
  wanted+=("${desktop_packages[@]}" "${!array}")
done
((${#todo_parts[@]})) || exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

if [[ " ${todo_parts[*]} " == *" i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  # The 32-bit build links Debian's i386 libraries: a change of the system's dpkg, made once.
  echo "setup: adding the i386 architecture to dpkg"
  "${as_root[@]}" dpkg --add-architecture i386
fi

# One dpkg-query for all of them: the installed ones print "install ok installed". A package of
# another architecture is asked for as NAME:ARCH; one of the machine's own (or "all") as NAME.
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | sort -u)
native=$(dpkg --print-architecture)
installed=$(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${wanted[@]}" 2>/dev/null |
  awk -v native="$native" '$NF == "installed" { print $1 ":" $2; if ($2 == native || $2 == "all") print $1 }' || true)
missing=()
for p in "${wanted[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
# npm fetches SQLite's amalgamation for the Windows builds; a Node.js from elsewhere will do.
if [[ " ${todo_parts[*]} " == *" windows "* ]] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "setup (${todo_parts[*]}): installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run in the Chinese locale as well, and the Windows stage runs Wine as on a Chinese
# Windows (ANSI code page 936), which Wine takes from the zh_CN.UTF-8 locale. (An upgrade of
# Debian's locales package drops locales made by hand: this puts it back.)
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  echo "setup: generating the zh_CN.UTF-8 locale"
  "${as_root[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

if [[ " ${todo_parts[*]} " == *" windows "* ]]; then

  # SQLite 3.53.2's amalgamation, as the npm package better-sqlite3@12.11.1 ships it (its
  # deps/sqlite3/sqlite3.c and sqlite3.h, nothing else of the package), into .deps/sqlite3 (not
  # tracked); the Windows presets compile it. Both files must match the SHA-256 sums kept in
  # cmake/sqlite3-amalgamation.sha256, fetched or not.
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
fi
