#!/bin/sh
# Making an evidence package against doing the same by hand: copying the recordings and hashing
# them with sha256sum. Fills an output folder from dvrsim with COUNT recordings of SIZE_MB each
# (download, as a user would), then times `cp -r` + `sha256sum` of its host folder, and
# `dvrfetch-cli export` of the same recordings. Prints both times and the ratio (the export's
# speed over the manual one; 1.0 is as fast).
#   bench/export_rate.sh [COUNT] [SIZE_MB] [build folder]   (default 20 x 50 MB, build/default)
# The 10 GB figure: bench/export_rate.sh 100 100
set -eu
count=${1:-20}
size_mb=${2:-50}
build=${3:-build/default}
cmake --build "$build" --target dvrfetch-cli dvrsim dvrsdk_sim >/dev/null
bin=$(cd "$(dirname "$(find "$build" -name dvrfetch-cli -type f | head -n 1)")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-export-bench.XXXXXX")
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work" "$count" "$size_mb" <<'PY'
import json, os, sys
work, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(1 << 20)
recordings = []
for i in range(count):
    name = os.path.join(work, "source-%d.bin" % i)
    with open(name, "wb") as f:
        # Its own first megabyte makes each file's hash its own; the rest is written fast.
        f.write(i.to_bytes(8, "little") + block[8:])
        for k in range(1, size):
            f.write(block)
    minute = i % 60
    hour = i // 60
    recordings.append({"channel": 1, "start": "2024-05-01 %02d:%02d:00" % (hour, minute),
                       "end": "2024-05-01 %02d:%02d:59" % (hour, minute), "file": name})
json.dump({"recordings": recordings}, open(os.path.join(work, "dvr.json"), "w"))
PY

"$bin/dvrsim" --listen 127.0.0.2:0 --config "$work/dvr.json" >"$work/dvrsim.out" 2>&1 &
sim=$!
port=""
while [ -z "$port" ]; do sleep 0.2; port=$(sed -n 's/.*listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/dvrsim.out"); done
"$bin/dvrfetch-cli" --config "$work/dvrfetch.ini" download --host "127.0.0.2:$port" --from "2024-05-01 00:00:00" \
  --to "2024-05-02 00:00:00" --out "$work/out" >/dev/null
rm -f "$work"/source-*.bin
host="$work/out/127_0_0_2_$port"
total_mb=$(du -sm "$host" | cut -f1)

# Both read what the page cache holds of the folder; each gets the same start.
cat "$host"/*.mpg >/dev/null
start=$(date +%s.%N)
cp -r "$host" "$work/by-hand"
(cd "$work/by-hand" && sha256sum ./*.mpg >/dev/null)
sync
manual=$(python3 -c "import sys; print('%.2f' % ($(date +%s.%N) - $start))")
rm -rf "$work/by-hand"
sync

cat "$host"/*.mpg >/dev/null
start=$(date +%s.%N)
"$bin/dvrfetch-cli" export --out "$work/out" --package "$work/package" --key-folder "$work/keys" >/dev/null
sync
export_seconds=$(python3 -c "import sys; print('%.2f' % ($(date +%s.%N) - $start))")

echo "recordings: $count x $size_mb MB ($total_mb MB)"
echo "cp -r + sha256sum: $manual s"
echo "dvrfetch-cli export: $export_seconds s"
python3 -c "print('ratio (export speed / manual speed): %.2f' % ($manual / $export_seconds))"
