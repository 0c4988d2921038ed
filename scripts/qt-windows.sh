#!/usr/bin/env bash
# Builds Qt 6 for Windows (MinGW-w64) from Debian's qt6-base source package, once, into a cache
# outside the checkout, and prints the folder it lives in on the last line of its output.
#
#   scripts/qt-windows.sh x86_64|i686 [--if-cached]
#
# With --if-cached it builds nothing: it prints the folder when a matching build is there (or
# could be taken from a prebuilt archive, see below) and exits 1 when none is.
#
# Prebuilt archives: when DVRFETCH_QT_ARCHIVES names a folder holding qt-VERSION-TRIPLE.tar.xz
# (an archive of the folder this script makes, with its .sha256 beside it), the archive is
# unpacked instead of building, but only when its SHA-256 is the one cmake/qt-windows-prebuilt.sha256
# pins and its stamp is the one this script would write (scripts/qt-archive.sh); otherwise the
# script says why and builds as without it.
#
# Debian has no Qt for MinGW, but it has Qt's source: the same version as the host Qt we build
# with, so Debian's host tools (moc, uic, rcc, lrelease) serve the cross build. Only what the
# desktop program and its tests use is built: Core, Gui, Widgets, Concurrent, Test, the windows
# and offscreen platform plugins and the windowsvista style, with bundled zlib, PNG, FreeType and
# HarfBuzz, shared DLLs, Release. The DLLs carry libstdc++, libgcc and winpthread inside them.
#
# The cache is ${XDG_CACHE_HOME:-~/.cache}/dvrfetch/qt-VERSION-TRIPLE. A stamp in it names the
# source (version and the orig tarball's SHA-256), the compiler and everything that shapes the
# build; a matching stamp means nothing to do. The orig tarball must match the SHA-256 kept in
# cmake/qt6-base-source.sha256. The source is fetched with a private apt configuration under the
# cache folder: the system's apt sources are never changed. Takes about 35 minutes of two cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:?usage: scripts/qt-windows.sh x86_64|i686 [--if-cached]}
if_cached=${2:-}
case "$arch" in
  x86_64 | i686) ;;
  *) echo "qt-windows: unknown architecture '$arch' (x86_64 or i686)" >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
started=$SECONDS

say() { echo "qt-windows ($arch): $*" >&2; }

# The source version is the host Qt's, so that Debian's moc and uic match the headers we build.
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
[ -n "$version" ] || { say "qt6-base-dev is not installed (scripts/setup.sh installs it)"; exit 1; }
upstream=${version%%+*}
upstream=${upstream%%-*}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/dvrfetch
prefix=$cache/qt-$upstream-$triple
sums=$root/cmake/qt6-base-source.sha256
compiler=$(dpkg-query -W -f='${Version}' "g++-mingw-w64-${arch//_/-}-posix" 2>/dev/null || true)
[ -n "$compiler" ] || { say "g++-mingw-w64-${arch//_/-}-posix is not installed"; exit 1; }

# The toolchain the Qt build uses: the MinGW-w64 posix compilers, libraries from their sysroot
# only, the C and C++ runtimes linked into each DLL. Kept here, not in cmake/, so that changing
# the project's own toolchain files does not cost a Qt rebuild.
toolchain_text="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $([ "$arch" = x86_64 ] && echo AMD64 || echo X86))
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT \"-static\")
set(CMAKE_SHARED_LINKER_FLAGS_INIT \"-static\")
set(CMAKE_MODULE_LINKER_FLAGS_INIT \"-static\")
"

# Only what we use. tabletevent is off because Debian's cleaned tarball has no wintab and
# MinGW-w64 has no wintab.h; direct2d and its font database are off (see the patch below).
options=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_direct2d=OFF -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=ON -DFEATURE_testlib=ON
  -DFEATURE_widgets=ON -DFEATURE_style_windowsvista=ON -DFEATURE_png=ON -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_libb2=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
)

# With direct2d off, the windows platform plugin still refers to the DirectWrite font database
# that is built only with direct2d: both uses get the same guard as its build rule.
patch_text='s/#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/'
patched_file=src/plugins/platforms/windows/qwindowsintegration.cpp

expected_sha=$(awk '{print $1}' "$sums")
stamp_text="qt6-base $version orig-sha256 $expected_sha
compiler $compiler
options ${options[*]}
patch $patched_file $patch_text
toolchain $(printf '%s' "$toolchain_text" | sha256sum | cut -d' ' -f1)"

cached() { [ -f "$prefix/dvrfetch-stamp" ] && [ "$(cat "$prefix/dvrfetch-stamp")" = "$stamp_text" ]; }
if cached; then
  say "cached in $prefix"
  echo "$prefix"
  exit 0
fi

# One build (or unpacking) of an architecture at a time: a second caller waits for the first and
# uses its Qt. --if-cached never waits for a build: it only looks.
mkdir -p "$cache"
exec 9>"$cache/qt-$triple.lock"
if [ "$if_cached" = --if-cached ]; then
  flock -n 9 || { say "no build in $prefix yet (one is being made)"; exit 1; }
else
  flock 9
fi
if cached; then
  say "cached in $prefix"
  echo "$prefix"
  exit 0
fi
if [ -n "${DVRFETCH_QT_ARCHIVES:-}" ]; then
  # shellcheck source=scripts/qt-archive.sh
  . "$root/scripts/qt-archive.sh"
  if take_qt_archive "$DVRFETCH_QT_ARCHIVES" "qt-$upstream-$triple" "$prefix" "$stamp_text" \
    "$root/cmake/qt-windows-prebuilt.sha256" && cached; then
    echo "$prefix"
    exit 0
  fi
fi
[ "$if_cached" = --if-cached ] && { say "no build in $prefix"; exit 1; }
say "building Qt $version for $triple into $prefix (about 35 minutes of two cores)"

# The source package, fetched with apt's own client through a private configuration.
src=$cache/qt-source
apt_dir=$src/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
orig=$src/qt6-base_${version%-*}.orig.tar.xz
if ! [ -f "$orig" ] || [ "$(sha256sum "$orig" | cut -d' ' -f1)" != "$expected_sha" ]; then
  # The machine's own Debian sources, as source entries.
  found_sources=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
    found_sources=1
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/parts/from-sources.list"
    [ -s "$apt_dir/parts/from-sources.list" ] && found_sources=1
  fi
  [ "$found_sources" = 1 ] || { say "no apt sources found in /etc/apt to fetch the source from"; exit 1; }
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o APT::Sandbox::User=root -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_options[@]}" -qq update
  rm -rf "$src/fetch"
  mkdir -p "$src/fetch"
  (cd "$src/fetch" && apt-get "${apt_options[@]}" -qq --download-only source "qt6-base=$version")
  fetched=$(ls "$src/fetch"/qt6-base_*.orig.tar.xz)
  actual_sha=$(sha256sum "$fetched" | cut -d' ' -f1)
  if [ "$actual_sha" != "$expected_sha" ]; then
    say "the fetched $(basename "$fetched") has SHA-256 $actual_sha, not the $expected_sha of $sums: not used"
    exit 1
  fi
  mv "$src/fetch"/* "$src/"
  rmdir "$src/fetch"
fi

# Unpacked with Debian's patches applied, into a build area that goes once Qt is installed.
work=$cache/qt-build-$triple
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
dpkg-source -x "$src/qt6-base_$version.dsc" "$work/source" >/dev/null
sed -i "$patch_text" "$work/source/$patched_file"
grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$work/source/$patched_file" ||
  { say "the direct2d guard did not apply to $patched_file"; exit 1; }
printf '%s' "$toolchain_text" >"$work/toolchain.cmake"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$work/source" -B "$work/build" "${options[@]}" "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" 2>&1 ||
  { tail -40 "$work/configure.log" >&2; say "configure failed (log above)"; exit 1; }
say "configured after $((SECONDS - started)) s"
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 ||
  { grep -B2 -A20 -m3 'FAILED\|error:' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2; say "build failed"; exit 1; }

# Installed beside the final folder, then moved into place; the stamp is written last.
rm -rf "$prefix.new" "$prefix"
DESTDIR= cmake --install "$work/build" --prefix "$prefix.new" >/dev/null
printf '%s' "$stamp_text" >"$prefix.new/dvrfetch-stamp"
mv "$prefix.new" "$prefix"
say "built in $((SECONDS - started)) s ($(du -sh "$prefix" | cut -f1) installed)"
echo "$prefix"
