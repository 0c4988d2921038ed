#!/usr/bin/env bash
# The prebuilt Qt for Windows is taken only when it is provably the build scripts/qt-windows.sh
# would make: tiny fake archives with a changed stamp, a truncated body, a sum that does not
# match and a link inside are each refused with a line saying why, leaving the cache as it was;
# the matching one is taken. Then qt-windows.sh itself, given an archive it must refuse, says so
# and goes on as without one (with --if-cached: "no build", where it would otherwise build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
say() { echo "$*" >&2; }
# shellcheck source=scripts/qt-archive.sh
. "$root/scripts/qt-archive.sh"

name=qt-0.0.1-fake
stamp=$'qt6-base 0.0.1 orig-sha256 00\ncompiler 1\noptions -DX=1'
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# make_archive CASE STAMP [LINK]: CASE/NAME.tar.xz with its .sha256 and a pinned sums file
make_archive() {
  local dir=$work/$1 tree=$work/$1/tree
  mkdir -p "$tree/$name/bin"
  printf '%s' "$2" >"$tree/$name/dvrfetch-stamp"
  head -c 200000 /dev/urandom >"$tree/$name/bin/Qt6Core.dll"
  [ -z "${3:-}" ] || ln -s /etc/passwd "$tree/$name/bin/$3"
  tar -cJf "$dir/$name.tar.xz" -C "$tree" "$name"
  rm -rf "$tree"
  (cd "$dir" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256" && cp "$name.tar.xz.sha256" pinned.sha256)
}
# expect_refused CASE WHY: refused, WHY in its line, nothing left in the cache
expect_refused() {
  local dir=$work/$1 prefix=$work/$1/cache/$name out status=0
  mkdir -p "$dir/cache"
  out=$(take_qt_archive "$dir" "$name" "$prefix" "$stamp" "$dir/pinned.sha256" 2>&1) || status=$?
  [ "$status" -ne 0 ] || fail "$1: taken"
  grep -q -- "$2" <<<"$out" || fail "$1: the refusal does not say '$2': $out"
  [ ! -e "$prefix" ] || fail "$1: $prefix was made"
  [ -z "$(ls -A "$dir/cache")" ] || fail "$1: left $(ls -A "$dir/cache") in the cache"
  echo "$1: $out"
}

make_archive matching "$stamp"
mkdir -p "$work/matching/cache/$name" && echo old >"$work/matching/cache/$name/stale"
if take_qt_archive "$work/matching" "$name" "$work/matching/cache/$name" "$stamp" "$work/matching/pinned.sha256"; then
  [ "$(cat "$work/matching/cache/$name/dvrfetch-stamp")" = "$stamp" ] || fail "matching: stamp not in place"
  [ -s "$work/matching/cache/$name/bin/Qt6Core.dll" ] || fail "matching: Qt6Core.dll not in place"
  [ ! -e "$work/matching/cache/$name/stale" ] || fail "matching: an earlier folder's file survived"
else
  fail "matching: refused"
fi

make_archive changed-stamp "${stamp/options -DX=1/options -DX=2}"
expect_refused changed-stamp "the stamp inside is not the one"

make_archive truncated "$stamp"
head -c 100000 "$work/truncated/$name.tar.xz" >"$work/truncated/cut" && mv "$work/truncated/cut" "$work/truncated/$name.tar.xz"
(cd "$work/truncated" && sha256sum "$name.tar.xz" >"$name.tar.xz.sha256" && cp "$name.tar.xz.sha256" pinned.sha256)
expect_refused truncated "truncated or damaged"

make_archive pinned-mismatch "$stamp"
(cd "$work/pinned-mismatch" && echo "$(printf '0%.0s' {1..64})  $name.tar.xz" >pinned.sha256)
expect_refused pinned-mismatch "its SHA-256 is .*, not the 0000"

make_archive beside-mismatch "$stamp"
printf 'x' >>"$work/beside-mismatch/$name.tar.xz"
(cd "$work/beside-mismatch" && sha256sum "$name.tar.xz" >pinned.sha256)
expect_refused beside-mismatch "does not match its .sha256"

make_archive with-link "$stamp" evil.dll
expect_refused with-link "other than plain files and folders"

# qt-windows.sh: an archive of the right name whose sum is not the pinned one is refused, and the
# script then has no Qt to offer (--if-cached; without it, it would build).
if dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "ok installed" &&
  dpkg-query -W -f='${Status}' g++-mingw-w64-x86-64-posix 2>/dev/null | grep -q "ok installed"; then
  upstream=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
  upstream=${upstream%%+*}
  upstream=${upstream%%-*}
  real=qt-$upstream-x86_64-w64-mingw32
  mkdir -p "$work/script/archives" "$work/script/xdg"
  mkdir -p "$work/script/tree/$real" && echo stamp >"$work/script/tree/$real/dvrfetch-stamp"
  tar -cJf "$work/script/archives/$real.tar.xz" -C "$work/script/tree" "$real"
  (cd "$work/script/archives" && sha256sum "$real.tar.xz" >"$real.tar.xz.sha256")
  status=0
  out=$(XDG_CACHE_HOME=$work/script/xdg DVRFETCH_QT_ARCHIVES=$work/script/archives \
    bash "$root/scripts/qt-windows.sh" x86_64 --if-cached 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "qt-windows.sh: exit $status with a refused archive"
  grep -q "refused: its SHA-256 is" <<<"$out" || fail "qt-windows.sh did not say why it refused: $out"
  grep -q "no build in" <<<"$out" || fail "qt-windows.sh did not go on as without an archive: $out"
  [ ! -e "$work/script/xdg/dvrfetch/$real" ] || fail "qt-windows.sh unpacked a refused archive"
  echo "qt-windows.sh: $(tr '\n' ' ' <<<"$out")"
else
  echo "qt-windows.sh part skipped: qt6-base-dev or the MinGW-w64 compiler is not installed"
fi

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "qt-archive-test: every case held"
