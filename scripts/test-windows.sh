#!/usr/bin/env bash
# The Windows stage of the tests, from Debian: cross-builds the 64-bit Windows programs and
# test programs with MinGW-w64 and runs the tests under Wine; runs dvrfetch-cli.exe against
# dvrsim.exe end to end, through the stand-in dvrsdk_sim.dll found by ordinal, with Chinese
# channel names and an output folder named 录像 given on the command line; builds the 32-bit
# libraries, CLI and stand-in library and checks both DLLs' exports; compiles the desktop
# program's sources for Windows, syntax only, against the default build's moc/uic output (run
# scripts/build.sh default first; scripts/test.sh does). Nothing 32-bit runs: these
# machines cannot run 32-bit programs. Prints the stage's wall time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

step() { echo "=== windows: $1 (at $((SECONDS - started)) s)"; }

# Everything Wine keeps, and the end-to-end files, live in one temporary folder of this run.
work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-windows.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  # Stops this prefix's Wine server (and so whatever still runs in it), no other.
  [ -d "$WINEPREFIX" ] && wineserver --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "64-bit build (preset windows)"
bash scripts/build.sh windows
bin=$root/build/windows/bin

step "desktop program's sources, syntax only (no Qt for Windows here)"
if compgen -G "build/default/app/*_autogen/include" >/dev/null; then
  bash scripts/check-app-windows-syntax.sh build/default
else
  echo "no default build with the desktop program's moc/uic output: scripts/test.sh builds it first" >&2
  exit 1
fi

step "Wine prefix"
# Made once, before the tests start side by side; dvrsim's usage text doubles as a first run.
scripts/wine-run.sh "$bin/dvrsim.exe" --help >/dev/null
# One Wine server for the whole stage, so the many short test programs do not each wait for a
# new one; cleanup stops it. (It can only be started once the first run's server has gone.)
wineserver --wait
wineserver --persistent
# The first program of a server starts Wine's own background processes, which live as long as
# the server and keep the output it was given open: that must not be a pipe CTest waits on.
scripts/wine-run.sh "$bin/dvrsim.exe" --help </dev/null >/dev/null 2>&1

step "tests under Wine"
ctest --preset windows

step "end to end: dvrfetch-cli.exe, dvrsim.exe, dvrsdk_sim.dll"
e2e=$work/e2e
mkdir -p "$e2e/run"
# Recordings served from files whose names, like the config's, are not ASCII either.
head -c $((300 * 1024 + 5)) /dev/urandom >"$e2e/片段一.bin"
head -c 70001 /dev/urandom >"$e2e/片段二.bin"
cat >"$e2e/模拟录像机.json" <<'JSON'
{
  "channel_count": 4,
  "channel_names": ["前门", "后门/车库"],
  "recordings": [
    {"channel": 1, "start": "2024-05-01 10:00:00", "end": "2024-05-01 10:30:00", "file": "片段一.bin"},
    {"channel": 2, "start": "2024-05-01 11:00:00", "end": "2024-05-01 11:30:00", "file": "片段二.bin"}
  ]
}
JSON
(cd "$e2e" && exec "$root/scripts/wine-run.sh" "$bin/dvrsim.exe" --listen 127.0.0.1:0 --config 模拟录像机.json \
  >sim.out 2>sim.err) &
sim_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$e2e/sim.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "dvrsim.exe did not start:" >&2
  cat "$e2e/sim.out" "$e2e/sim.err" >&2
  exit 1
fi

cli_status=0
(cd "$e2e/run" && exec "$root/scripts/wine-run.sh" "$bin/dvrfetch-cli.exe" download --host 127.0.0.1 \
  --port "$port" --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" --out 录像 \
  >cli.out 2>cli.err) || cli_status=$?
if [ "$cli_status" -ne 0 ]; then
  echo "dvrfetch-cli.exe download exited $cli_status:" >&2
  cat "$e2e/run/cli.out" "$e2e/run/cli.err" >&2
  exit 1
fi
# Each recording lands under the host's folder (the address, and the port since it is not the
# default) with its channel name ('/' made '_') and start time, byte for byte; nothing else is
# written.
folder=录像/127_0_0_1_$port
expected_files="$folder/前门2024年5月1日10时0分0秒.mpg"$'\n'"$folder/后门_车库2024年5月1日11时0分0秒.mpg"
actual_files=$(cd "$e2e/run" && find 录像 -type f | LC_ALL=C sort)
if [ "$actual_files" != "$(LC_ALL=C sort <<<"$expected_files")" ]; then
  echo "downloaded files are not the expected ones:" >&2
  diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
  exit 1
fi
cmp "$e2e/片段一.bin" "$e2e/run/$folder/前门2024年5月1日10时0分0秒.mpg"
cmp "$e2e/片段二.bin" "$e2e/run/$folder/后门_车库2024年5月1日11时0分0秒.mpg"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
echo "end to end: 2 recordings under $folder, names and contents as served"

step "32-bit build (preset windows-x86)"
bash scripts/build.sh windows-x86

step "exports of the stand-in library"
scripts/check-dll-exports.sh x86_64-w64-mingw32-objdump build/windows/bin/dvrsdk_sim.dll
scripts/check-dll-exports.sh i686-w64-mingw32-objdump build/windows-x86/bin/dvrsdk_sim.dll

echo "=== windows: stage done in $((SECONDS - started)) s"
