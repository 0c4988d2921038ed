#!/bin/sh
# Hashing rate on one core: our SHA-256 (sync/Sha256, the one every fetched file goes through)
# against sha256sum, on the same 256 MB file, read from the page cache by both.
#   bench/hash_rate.sh [build folder]   (default build/default; builds sha256_bench)
set -eu
build=${1:-build/default}
file=${TMPDIR:-/tmp}/dvrfetch-hash-bench.bin
cmake --build "$build" --target sha256_bench >/dev/null
bench=$(find "$build" -name sha256_bench -type f | head -n 1)
# One core for both, so the figures compare like with like.
DVRFETCH_HASH_BENCH_FILE=$file taskset -c 0 "$bench" --benchmark_format=json >"$file.json"
ours=$(python3 -c "import json,sys; b=json.load(open(sys.argv[1]))['benchmarks'][0]; print('%.0f' % (b['bytes_per_second']/1048576))" "$file.json")
cat "$file" >/dev/null  # into the page cache, as it is for the bench
runs=5
start=$(date +%s.%N)
i=0
while [ $i -lt $runs ]; do taskset -c 0 sha256sum "$file" >/dev/null; i=$((i + 1)); done
end=$(date +%s.%N)
theirs=$(python3 -c "import sys; print('%.0f' % (256 * $runs / ($end - $start)))")
echo "dvrfetch SHA-256 (one core): $ours MB/s"
echo "sha256sum        (one core): $theirs MB/s"
rm -f "$file.json"
