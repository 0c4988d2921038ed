#!/usr/bin/env bash
# The Windows stage of the tests, from Debian: cross-builds the 64-bit Windows programs and
# test programs with MinGW-w64 (SQLite from the amalgamation scripts/setup.sh fetched; the
# desktop program against the Qt for Windows scripts/qt-windows.sh builds from Debian's source,
# once per machine) and runs the tests under Wine as on a Chinese Windows (code page 936), the
# desktop program's offscreen widget tests, the settings, ledger and sync tests among them; runs
# dvrfetch-cli.exe against dvrsim.exe end to end, through the stand-in dvrsdk_sim.dll found by
# ordinal, with Chinese channel names and an output folder named 录像 given on the command line:
# a download, then syncs of two DVRs (one with its own account stored by `accounts set` under
# Wine) that fetch, skip, fetch a deleted file again, refuse a concurrent sync and write JSON and
# CSV reports; makes the folder a Windows user gets and checks its imports; shows the desktop
# program in a real window under Xvfb and downloads from its demo DVR through it; makes the
# installer and installs, runs and uninstalls it silently under Wine; builds the 32-bit
# libraries, CLI, stand-in library (and desktop program and installer, when the 32-bit Qt is
# there) and checks the DLL's exports and the 32-bit folder's and installer's imports. Nothing
# 32-bit runs: these machines cannot run 32-bit programs. Prints the stage's wall time at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

step() { echo "=== windows: $1 (at $((SECONDS - started)) s)"; }

# Everything Wine keeps, and the end-to-end files, live in one temporary folder of this run.
# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 makes it 936, as on Chinese Windows.
work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-windows.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Stops this prefix's Wine server (and so whatever still runs in it), no other.
  [ -d "$WINEPREFIX" ] && wineserver --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts dvrsim.exe in FOLDER with CONFIG on a free loopback port and prints the port; its
# output goes to FOLDER/NAME.out and .err.
start_sim() {
  local folder=$1 config=$2 name=$3 port=
  (cd "$folder" && exec "$root/scripts/wine-run.sh" "$bin/dvrsim.exe" --listen 127.0.0.1:0 --config "$config" \
    >"$name.out" 2>"$name.err") &
  local pid=$!
  sim_pids+=("$pid")
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$folder/$name.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "dvrsim.exe ($config) did not start:" >&2
    cat "$folder/$name.out" "$folder/$name.err" >&2
    exit 1
  fi
  echo "$port"
}

step "64-bit build (preset windows)"
bash scripts/build.sh windows
bin=$root/build/windows/bin

[ -f "$bin/dvrfetch.exe" ] || { echo "the windows build has no dvrfetch.exe" >&2; exit 1; }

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

# Wine hands no QT_* variable of ours to a Windows program: what Qt must see is set in the
# prefix's own environment. The offscreen platform of the widget tests finds no font on Windows
# unless told where some are (then every glyph is a box and text widths are wrong); Qt Test's
# messages go to the debugger without a console unless sent to standard error.
fonts=$work/fonts
mkdir -p "$fonts"
ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/"
for variable in "QT_QPA_FONTDIR=$(winepath -w "$fonts")" QT_FORCE_STDERR_LOGGING=1; do
  scripts/wine-run.sh reg add 'HKCU\Environment' /v "${variable%%=*}" /d "${variable#*=}" /f >/dev/null
done

step "tests under Wine"
# The desktop program's widget tests run under Wine too, every one of them.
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
  "channel_names": ["前门", "后门/车库", "A一二三四五六七八九十一二三四五六"],
  "recordings": [
    {"channel": 1, "start": "2024-05-01 10:00:00", "end": "2024-05-01 10:30:00", "file": "片段一.bin"},
    {"channel": 2, "start": "2024-05-01 11:00:00", "end": "2024-05-01 11:30:00", "file": "片段二.bin"},
    {"channel": 3, "start": "2024-05-01 12:00:00", "end": "2024-05-01 12:30:00", "file": "片段二.bin"}
  ]
}
JSON
port=$(start_sim "$e2e" 模拟录像机.json main)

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
# written but the ledger of what the folder holds and the host folder's SHA256SUMS. The third
# channel's name is 33 bytes in code page 936: its 32-byte field ends in half of 六, which is
# dropped, so the file is named after the whole characters instead of failing for a U+FFFD.
folder=录像/127_0_0_1_$port
cut_name=A一二三四五六七八九十一二三四五
expected_files="$folder/前门2024年5月1日10时0分0秒.mpg"$'\n'"$folder/后门_车库2024年5月1日11时0分0秒.mpg"$'\n'"$folder/${cut_name}2024年5月1日12时0分0秒.mpg"$'\n'"$folder/SHA256SUMS"
actual_files=$(cd "$e2e/run" && find 录像 -path 录像/.dvrfetch -prune -o -type f -print | LC_ALL=C sort)
[ -f "$e2e/run/录像/.dvrfetch/ledger.sqlite3" ] || { echo "download wrote no ledger" >&2; exit 1; }
if [ "$actual_files" != "$(LC_ALL=C sort <<<"$expected_files")" ]; then
  echo "downloaded files are not the expected ones:" >&2
  diff <(LC_ALL=C sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
  exit 1
fi
cmp "$e2e/片段一.bin" "$e2e/run/$folder/前门2024年5月1日10时0分0秒.mpg"
cmp "$e2e/片段二.bin" "$e2e/run/$folder/后门_车库2024年5月1日11时0分0秒.mpg"
cmp "$e2e/片段二.bin" "$e2e/run/$folder/${cut_name}2024年5月1日12时0分0秒.mpg"
echo "end to end: 3 recordings under $folder, names and contents as served"

step "end to end: sync of two DVRs, one with its own account, into 录像"
sync_dir=$work/sync
mkdir -p "$sync_dir/run"
head -c $((200 * 1024 + 17)) /dev/urandom >"$sync_dir/甲一.bin"
head -c 90001 /dev/urandom >"$sync_dir/甲二.bin"
head -c $((120 * 1024)) /dev/urandom >"$sync_dir/乙一.bin"
cat >"$sync_dir/甲.json" <<'JSON'
{
  "channel_names": ["大门"],
  "recordings": [
    {"channel": 1, "start": "2024-05-01 08:00:00", "end": "2024-05-01 08:30:00", "file": "甲一.bin"},
    {"channel": 1, "start": "2024-05-01 09:00:00", "end": "2024-05-01 09:30:00", "file": "甲二.bin"}
  ]
}
JSON
# The second DVR takes only its own account, whose password has everything an INI file gives a
# meaning to; the third answers slowly, so that a sync into its folder is still running when a
# second one starts.
cat >"$sync_dir/乙.json" <<'JSON'
{
  "user": "值班员",
  "password": "p=;#\"\\%x 密",
  "channel_names": ["仓库"],
  "recordings": [
    {"channel": 1, "start": "2024-05-01 12:00:00", "end": "2024-05-01 12:30:00", "file": "乙一.bin"}
  ]
}
JSON
cat >"$sync_dir/慢.json" <<'JSON'
{
  "login_delay_ms": 7000,
  "recordings": [
    {"channel": 1, "start": "2024-05-01 12:00:00", "end": "2024-05-01 12:30:00", "file": "乙一.bin"}
  ]
}
JSON
port_a=$(start_sim "$sync_dir" 甲.json sim-a)
port_b=$(start_sim "$sync_dir" 乙.json sim-b)
port_slow=$(start_sim "$sync_dir" 慢.json sim-slow)

cli() {  # runs dvrfetch-cli.exe in the sync folder with its own settings file
  (cd "$sync_dir/run" && exec "$root/scripts/wine-run.sh" "$bin/dvrfetch-cli.exe" --config 设置.ini "$@")
}
expect_exit() {  # expect_exit CODE NAME ARGS...: runs the CLI, output in NAME.out/.err
  local expected=$1 name=$2 status=0
  shift 2
  cli "$@" >"$sync_dir/$name.out" 2>"$sync_dir/$name.err" </dev/null || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "dvrfetch-cli.exe $* exited $status, expected $expected:" >&2
    cat "$sync_dir/$name.out" "$sync_dir/$name.err" >&2
    exit 1
  fi
}
printf '%s\n' 'p=;#"\%x 密' | cli accounts set "127.0.0.1:$port_b" --user 值班员 --password-stdin
expect_exit 0 accounts-list accounts list
grep -q "值班员" "$sync_dir/accounts-list.out" || { echo "accounts list lacks the account:" >&2; cat "$sync_dir/accounts-list.out" >&2; exit 1; }

sync_args=(sync --host "127.0.0.1:$port_a" --host "127.0.0.1:$port_b" --from "2024-05-01 00:00:00"
  --to "2024-05-02 00:00:00" --out 录像 --json)
# count_states REPORT: "state=count ..." of the report's files, sorted
count_states() {
  jq -r '[.files[].state] | group_by(.) | map("\(.[0])=\(length)") | join(" ")' "$1"
}
expect_states() {  # expect_states REPORT "state=count ..."
  local actual
  actual=$(count_states "$1")
  [ "$actual" = "$2" ] || { echo "sync report $1: $actual, expected $2" >&2; cat "$1" >&2; exit 1; }
}

expect_exit 0 first-sync "${sync_args[@]}" --report first.json
expect_states "$sync_dir/first-sync.out" "downloaded=3"
a=录像/127_0_0_1_$port_a
b=录像/127_0_0_1_$port_b
cmp "$sync_dir/甲一.bin" "$sync_dir/run/$a/大门2024年5月1日8时0分0秒.mpg"
cmp "$sync_dir/甲二.bin" "$sync_dir/run/$a/大门2024年5月1日9时0分0秒.mpg"
cmp "$sync_dir/乙一.bin" "$sync_dir/run/$b/仓库2024年5月1日12时0分0秒.mpg"
expect_states "$sync_dir/run/first.json" "downloaded=3"

expect_exit 0 second-sync "${sync_args[@]}" --report second.csv
expect_states "$sync_dir/second-sync.out" "skipped=3"
# The CSV report: a header and one line per file, every one skipped.
[ "$(tail -n +2 "$sync_dir/run/second.csv" | grep -c ',skipped,')" -eq 3 ] ||
  { echo "CSV report is not three skipped files:" >&2; cat "$sync_dir/run/second.csv" >&2; exit 1; }

rm "$sync_dir/run/$a/大门2024年5月1日9时0分0秒.mpg"
expect_exit 0 repair-sync "${sync_args[@]}"
expect_states "$sync_dir/repair-sync.out" "downloaded=1 skipped=2"
cmp "$sync_dir/甲二.bin" "$sync_dir/run/$a/大门2024年5月1日9时0分0秒.mpg"

# A sync of the slow DVR holds the folder's lock while it waits to log in: a second sync into
# the same folder does nothing and exits 4.
slow_args=(sync --host "127.0.0.1:$port_slow" --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" --out 录像)
cli "${slow_args[@]}" >"$sync_dir/slow-sync.out" 2>"$sync_dir/slow-sync.err" </dev/null &
slow_pid=$!
# It takes the lock before it contacts any DVR; the DVR keeps it waiting 7 s (the stand-in library
# waits 10 s for an answer). Its connection to the slow DVR shows it holds the lock.
for _ in $(seq 1 300); do
  [ -n "$(ss -Htn state established "( dport = :$port_slow )" 2>/dev/null)" ] && break
  kill -0 "$slow_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$(ss -Htn state established "( dport = :$port_slow )" 2>/dev/null)" ] ||
  { echo "the slow sync never reached its DVR:" >&2; cat "$sync_dir/slow-sync.out" "$sync_dir/slow-sync.err" >&2; exit 1; }
expect_exit 4 locked-sync "${sync_args[@]}"
grep -q "Another sync is running into" "$sync_dir/locked-sync.err" ||
  { echo "the locked sync did not say why:" >&2; cat "$sync_dir/locked-sync.err" >&2; exit 1; }
slow_status=0
wait "$slow_pid" || slow_status=$?
[ "$slow_status" -eq 0 ] || { echo "the slow sync exited $slow_status:" >&2; cat "$sync_dir/slow-sync.err" >&2; exit 1; }
echo "end to end: sync downloaded 3, skipped 3, fetched a deleted file again, refused a second sync (4)"

step "the folder a Windows user gets (64-bit) and its imports"
deploy=$(bash scripts/deploy-windows.sh x64 | tail -n 1)

step "the desktop program in a real window (Wine, Xvfb): main window, Ctrl+N, a demo download into 录像"
bash scripts/check-windows-desktop.sh "$deploy"

step "the Windows installer (64-bit): silent install, the programs from the install folder, silent uninstall"
installer=$(bash scripts/package-windows-installer.sh x64 | tail -n 1)
bash scripts/check-windows-installer.sh "$installer"

step "32-bit build (preset windows-x86)"
bash scripts/build.sh windows-x86

step "the x86 programs' boundary with the maker's library, read from their machine code"
bash scripts/check-x86-boundary.sh
bash scripts/check-x86-boundary.sh --self-test

step "exports of the stand-in library"
scripts/check-dll-exports.sh x86_64-w64-mingw32-objdump build/windows/bin/dvrsdk_sim.dll
scripts/check-dll-exports.sh i686-w64-mingw32-objdump build/windows-x86/bin/dvrsdk_sim.dll

# The 32-bit Qt is built by the packaging path only (scripts/deploy-windows.sh x86, 35 minutes
# once per machine); where it is there, the 32-bit folder's imports are checked too.
if bash scripts/qt-windows.sh i686 --if-cached >/dev/null 2>&1; then
  step "the folder a 32-bit Windows user gets, its installer, and their imports"
  bash scripts/package-windows-installer.sh x86 >/dev/null
else
  echo "=== windows: no 32-bit Qt on this machine (scripts/deploy-windows.sh x86 builds it): the 32-bit desktop program was not built"
fi

echo "=== windows: stage done in $((SECONDS - started)) s"
