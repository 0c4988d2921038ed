#!/usr/bin/env bash
# Makes dist/dvrfetch-cli-windows-x64.zip: the 64-bit dvrfetch-cli.exe, dvrsim.exe and the
# stand-in SDK library dvrsdk_sim.dll (CMake target dvrsdk_sim), the README, a sample settings
# file and a Task Scheduler example, in one folder dvrfetch-cli\. Builds what it needs in
# build/windows first (configuring the windows preset when it has not been).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/windows
if [ ! -f "$build/build.ninja" ]; then
  bash scripts/setup.sh desktop windows
  cmake --preset windows
fi
cmake --build "$build" --target dvrfetch-cli dvrsim dvrsdk_sim

stage=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
folder=$stage/dvrfetch-cli
mkdir -p "$folder"
cp "$build/bin/dvrfetch-cli.exe" "$build/bin/dvrsim.exe" "$build/bin/dvrsdk_sim.dll" "$folder/"
# Windows' own editors expect CRLF line ends in the texts a user opens.
sed 's/$/\r/' README.md >"$folder/README.md"
sed 's/$/\r/' docs/windows/dvrfetch.ini.example >"$folder/dvrfetch.ini.example"
sed 's/$/\r/' docs/windows/nightly-sync-task.cmd >"$folder/nightly-sync-task.cmd"

mkdir -p dist
archive=$root/dist/dvrfetch-cli-windows-x64.zip
rm -f "$archive"
(cd "$stage" && zip -q -r -X "$archive" dvrfetch-cli)
echo "package: $archive"
unzip -l "$archive"
