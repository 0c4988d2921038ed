#!/usr/bin/env bash
# dvrfetch-cli download of 16 recordings of 32 MB each, unthrottled, from a dvrsim on
# 127.0.0.2, against a plain copy of the same bytes from the same page cache to the same disk.
# Prints both throughputs and their ratio (goal: at least 0.8). Two figures for the download:
# to the last byte written, and the whole run (which includes the session's log-out a second
# after the last file, as every task does).
#
# The ratio is taken against a copy that reads and writes through user space in 128 KB pieces
# (dd), as a program that copies by hand does. cp and cat are shown too, but coreutils 9 hand
# the whole file to copy_file_range(2), which on most file systems copies inside the kernel (or
# shares the blocks) and is no measure of moving bytes through a program.
#
# Usage: bench/cli_download_bench.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bin="$build/bin"
files=16
mb=32

work=$(mktemp -d /tmp/dvrfetch-cli-bench.XXXXXX)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

recordings=""
for i in $(seq 0 $((files - 1))); do
  head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/rec$i.bin"
  hour=$(printf '%02d' $((i % 24)))
  [ -n "$recordings" ] && recordings+=","
  recordings+="{\"channel\": 1, \"start\": \"2024-05-01 $hour:00:00\", \"end\": \"2024-05-01 $hour:30:00\", \"file\": \"$work/rec$i.bin\"}"
done
echo "{\"rate_kb_per_s\": 0, \"recordings\": [$recordings]}" > "$work/sim.json"
total_bytes=$((files * mb * 1024 * 1024))

"$bin/dvrsim" --listen 127.0.0.2:0 --config "$work/sim.json" > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q listening "$work/sim.out" && break; sleep 0.05; done
port=$(grep -o '[0-9]*$' "$work/sim.out")

now() { date +%s.%N; }
rate() { echo "scale=1; $total_bytes / 1048576 / $1" | bc; }

sync
mkdir "$work/copy"
start=$(now)
cp "$work"/rec*.bin "$work/copy/"
copy_seconds=$(echo "$(now) - $start" | bc)
rm -rf "$work/copy"
sync
mkdir "$work/copy"
start=$(now)
for f in "$work"/rec*.bin; do cat "$f" > "$work/copy/$(basename "$f")"; done
cat_seconds=$(echo "$(now) - $start" | bc)
rm -rf "$work/copy"
sync
# Through user space: read and write, 128 KB at a time.
mkdir "$work/copy"
start=$(now)
for f in "$work"/rec*.bin; do dd if="$f" of="$work/copy/$(basename "$f")" bs=128K status=none; done
rw_seconds=$(echo "$(now) - $start" | bc)
rm -rf "$work/copy"
sync

start=$(now)
"$bin/dvrfetch-cli" download --host 127.0.0.2 --port "$port" --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" \
  --out "$work/out" --json > "$work/cli.json"
end=$(now)
last_byte=$(find "$work/out" -name '*.mpg' -printf '%T@\n' | sort -n | tail -1)
got=$(find "$work/out" -name '*.mpg' -printf '%s\n' | awk '{s += $1} END {print s}')
[ "$got" = "$total_bytes" ] || { echo "downloaded $got bytes, expected $total_bytes" >&2; exit 1; }
for i in $(seq 0 $((files - 1))); do
  hour=$((i % 24))
  cmp -s "$work/rec$i.bin" "$work/out/127_0_0_2/2024年5月1日${hour}时0分0秒.mpg" || { echo "file $i differs" >&2; exit 1; }
done
to_last_byte=$(echo "$last_byte - $start" | bc)
whole_run=$(echo "$end - $start" | bc)

printf 'plain copy (cp):         %6.3f s  %8s MB/s\n' "$copy_seconds" "$(rate "$copy_seconds")"
printf 'plain copy (cat):        %6.3f s  %8s MB/s\n' "$cat_seconds" "$(rate "$cat_seconds")"
printf 'plain copy (read/write): %6.3f s  %8s MB/s\n' "$rw_seconds" "$(rate "$rw_seconds")"
printf 'download to last byte:   %6.3f s  %8s MB/s  ratio %s (against cp %s)\n' "$to_last_byte" "$(rate "$to_last_byte")" \
  "$(echo "scale=2; $rw_seconds / $to_last_byte" | bc)" "$(echo "scale=2; $copy_seconds / $to_last_byte" | bc)"
printf 'download, whole run:     %6.3f s  %8s MB/s  ratio %s (against cp %s)\n' "$whole_run" "$(rate "$whole_run")" \
  "$(echo "scale=2; $rw_seconds / $whole_run" | bc)" "$(echo "scale=2; $copy_seconds / $whole_run" | bc)"
