#!/usr/bin/env bash
# Makes the folder a Windows user gets (the job windeployqt does elsewhere): the desktop program,
# the command line, Qt's DLLs, platforms\qwindows.dll (and qoffscreen.dll, for a start without a
# screen), styles\, translations\ and qt.conf, the stand-in SDK library and dvrsim.exe for demo
# mode, the README and a sample settings file; every binary stripped. Then checks that every
# .exe and .dll in it imports only what is shipped or part of Windows.
#
#   scripts/deploy-windows.sh x64|x86   ->  build/windows[-x86]/deploy/dvrfetch (printed last)
#
# x64 builds the windows preset (its Qt built when missing); x86 builds the 32-bit Qt first when
# it is missing (about 35 minutes), then the windows-x86 preset.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: scripts/deploy-windows.sh x64|x86}
case "$arch" in
  x64) preset=windows triple=x86_64-w64-mingw32 qt_arch=x86_64 ;;
  x86) preset=windows-x86 triple=i686-w64-mingw32 qt_arch=i686 ;;
  *) echo "deploy-windows: unknown architecture '$arch' (x64 or x86)" >&2; exit 2 ;;
esac

bash scripts/qt-windows.sh "$qt_arch" >/dev/null
bash scripts/build.sh "$preset"
bin=build/$preset/bin
[ -f "$bin/dvrfetch.exe" ] || { echo "deploy-windows: $bin/dvrfetch.exe was not built" >&2; exit 1; }

folder=build/$preset/deploy/dvrfetch
rm -rf "$folder"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/translations"
cp "$bin"/dvrfetch.exe "$bin"/dvrfetch-cli.exe "$bin"/dvrsim.exe "$bin"/dvrsdk_sim.dll "$folder/"
# Qt's DLLs that the programs import (the test library stays in the build folder).
for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll; do
  cp "$bin/$dll" "$folder/"
done
cp "$bin"/platforms/qwindows.dll "$bin"/platforms/qoffscreen.dll "$folder/platforms/"
cp "$bin"/styles/qwindowsvistastyle.dll "$folder/styles/"
cp "$bin"/translations/qtbase_zh_CN.qm "$folder/translations/"
cp "$bin"/qt.conf "$folder/"
find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) -exec "$triple-strip" --strip-unneeded {} +
# Windows' own editors expect CRLF line ends in the texts a user opens.
sed 's/$/\r/' README.md >"$folder/README.md"
sed 's/$/\r/' docs/windows/dvrfetch.ini.example >"$folder/dvrfetch.ini.example"

bash scripts/check-windows-imports.sh "$triple-objdump" "$folder" >&2
echo "deploy-windows: $folder, $(du -sh "$folder" | cut -f1), $(find "$folder" -type f | wc -l) files" >&2
echo "$folder"
