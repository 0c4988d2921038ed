#!/usr/bin/env bash
# Makes the Windows installer dist/dvrfetch-setup-VERSION-x64.exe (or -x86) with Debian's NSIS
# (makensis) from the folder scripts/deploy-windows.sh makes, then checks the installer's own
# imports as the folder's are checked.
#
#   scripts/package-windows-installer.sh x64|x86
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arch=${1:?usage: scripts/package-windows-installer.sh x64|x86}
case "$arch" in
  x64) triple=x86_64-w64-mingw32 preset=windows ;;
  x86) triple=i686-w64-mingw32 preset=windows-x86 ;;
  *) echo "package-windows-installer: unknown architecture '$arch' (x64 or x86)" >&2; exit 2 ;;
esac
command -v makensis >/dev/null || { echo "package-windows-installer: makensis (Debian's nsis) is not installed" >&2; exit 1; }

folder=$root/$(bash scripts/deploy-windows.sh "$arch" | tail -n 1)
version=$(sed -n 's/^project(dvrfetch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows-installer: no version in CMakeLists.txt" >&2; exit 1; }

# The file lists the installer installs and the uninstaller removes, one line per file, so that
# the uninstaller takes away exactly what was installed.
stage=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-installer.XXXXXX")
trap 'rm -rf "$stage"' EXIT
(
  cd "$folder"
  find . -type d ! -name . | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r dir; do
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "${dir//\//\\}"
  done
  find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r file; do
    dir=$(dirname "$file")
    target='$INSTDIR'
    [ "$dir" != . ] && target+="\\${dir//\//\\}"
    printf 'SetOutPath "%s"\nFile "%s"\n' "$target" "$folder/$file"
  done
  echo 'SetOutPath "$INSTDIR"'
) >"$stage/files.nsh"
(
  cd "$folder"
  find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r file; do
    printf 'Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
  done
  find . -type d ! -name . | sed 's|^\./||' | LC_ALL=C sort -r | while IFS= read -r dir; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}"
  done
) >"$stage/unfiles.nsh"
size_kb=$(du -sk "$folder" | cut -f1)

icon_args=()
icon=$(find "build/$preset" -maxdepth 3 -name dvrfetch.ico 2>/dev/null | head -n 1)
[ -n "$icon" ] && icon_args=(-DICON="$root/$icon")

mkdir -p dist
outfile=$root/dist/dvrfetch-setup-$version-$arch.exe
rm -f "$outfile"
makensis -V2 -INPUTCHARSET UTF8 -DARCH="$arch" -DVERSION="$version" \
  -DFILES="$stage/files.nsh" -DUNFILES="$stage/unfiles.nsh" -DSIZE_KB="$size_kb" "${icon_args[@]}" \
  -DOUTFILE="$outfile" packaging/windows/installer.nsi
# The installer has the bitness of what it installs; its imports are Windows' own.
mkdir -p "$stage/check"
cp "$outfile" "$stage/check/"
bash scripts/check-windows-imports.sh "$triple-objdump" "$stage/check" >/dev/null
echo "package-windows-installer: $outfile ($(du -h "$outfile" | cut -f1))"
echo "$outfile"
