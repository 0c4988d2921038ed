#!/usr/bin/env bash
# dvrfetch-cli sync of 32 simulated DVRs (one dvrsim each, on 127.0.0.10 .. 127.0.0.41), each
# serving 16 channels x 6 recordings at a throttled rate, with --jobs 32. Prints:
#   - aggregate throughput against the sum of the DVRs' rates (goal: at least 0.95), to the
#     last byte written and over the whole run (logins, queries and log-outs included);
#   - the CLI's peak memory (maximum resident set) and CPU seconds per GB fetched;
#   - the wall time of a second run that finds everything complete (goal: under 2 s).
#
# Usage: bench/sync_bench.sh [--profile | --profile-nothing-to-do] [BUILD_DIR] [KB_PER_RECORDING] [RATE_KB_PER_S]
#        (defaults: build/default, 160, 512; about 30 s of downloading)
# The stand-in library's vendor-like habits apply here too, e.g.
#        DVRSDK_SIM_BEHAVIOUR=buffered,one-thread bench/sync_bench.sh
# DVRFETCH_BENCH_DVRS=128 syncs 128 DVRs (--jobs 128; up to 1024, on 127.0.0.10 and on),
# DVRFETCH_BENCH_SLOTS=4 gives each channel 4 recordings instead of 6 (64 per DVR).
# --profile records the first sync with perf (where installed) and prints the symbols of our
# own code that took the most samples; its memory figure is then perf's, not the CLI's.
# --profile-nothing-to-do records the second run (every recording already complete) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
profile=""
if [ "${1:-}" = "--profile" ] || [ "${1:-}" = "--profile-nothing-to-do" ]; then
  profile=first
  [ "$1" = "--profile-nothing-to-do" ] && profile=second
  shift
  command -v perf >/dev/null || { echo "--profile needs perf (linux-perf)" >&2; exit 2; }
fi
build=${1:-build/default}
kb=${2:-160}
rate=${3:-512}
bin="$build/bin"
dvrs=${DVRFETCH_BENCH_DVRS:-32}  # 128 for the many-DVR figure (addresses up to 127.0.0.137)
slots=${DVRFETCH_BENCH_SLOTS:-6}
per_dvr=$((16 * slots))

. bench/simulators.sh sync-bench

recordings=""
for channel in $(seq 1 16); do
  for slot in $(seq 0 $((slots - 1))); do
    hour=$(printf '%02d' $((slot * 3)))
    [ -n "$recordings" ] && recordings+=","
    recordings+="{\"channel\": $channel, \"start\": \"2024-05-01 $hour:00:00\", \"end\": \"2024-05-01 $hour:59:00\", \"size_kb\": $kb}"
  done
done
echo "{\"rate_kb_per_s\": $rate, \"recordings\": [$recordings]}" > "$work/sim.json"

hosts=()
for i in $(seq 0 $((dvrs - 1))); do
  address="127.0.$(((10 + i) / 256)).$(((10 + i) % 256))"  # any 127/8 address is loopback
  "$bin/dvrsim" --listen "$address:0" --config "$work/sim.json" > "$work/sim$i.out" 2>&1 &
  sim_pids+=($!)
done
for i in $(seq 0 $((dvrs - 1))); do
  for _ in $(seq 200); do grep -q listening "$work/sim$i.out" && break; sleep 0.05; done
  hosts+=(--host "$(grep -o '[0-9.]*:[0-9]*$' "$work/sim$i.out")")
done

now() { date +%s.%N; }
# CPU seconds the simulators have used so far: on one machine they share its cores with the CLI.
sims_cpu() {
  local ticks=0 t
  for pid in "${sim_pids[@]}"; do
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    ticks=$((ticks + t))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}
run_sync() {
  local recorder=()
  [ "${1:-}" = profiled ] && recorder=(perf record -q -F 499 --call-graph dwarf,16384 -o "$work/perf.data" --)
  /usr/bin/time -f '%M %U %S' -o "$work/time.txt" \
    "${recorder[@]}" "$bin/dvrfetch-cli" sync "${hosts[@]}" --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" \
    --out "$work/out" --jobs "$dvrs" --report "$work/report.json" > "$work/sync.out" 2> "$work/sync.err"
}

sims_before=$(sims_cpu)
start=$(now)
run_sync "$([ "$profile" = first ] && echo profiled)" || { echo "first sync failed:" >&2; tail "$work/sync.err" >&2; exit 1; }
end=$(now)
sims_s=$(awk -v a="$(sims_cpu)" -v b="$sims_before" 'BEGIN { print a - b }')
read -r peak_kb user_s sys_s < "$work/time.txt"
last_byte=$(find "$work/out" -name '*.mpg' -printf '%T@\n' | sort -n | tail -1)
files=$(find "$work/out" -name '*.mpg' | wc -l)
got=$(find "$work/out" -name '*.mpg' -printf '%s\n' | awk '{s += $1} END {print s}')
expected=$((dvrs * per_dvr * kb * 1024))
[ "$files" = $((dvrs * per_dvr)) ] && [ "$got" = "$expected" ] ||
  { echo "fetched $files files, $got bytes; expected $((dvrs * per_dvr)) files, $expected bytes" >&2; exit 1; }

second_start=$(now)
run_sync "$([ "$profile" = second ] && echo profiled)" || { echo "second sync failed:" >&2; tail "$work/sync.err" >&2; exit 1; }
second_end=$(now)
read -r _ user2_s sys2_s < "$work/time.txt"
skipped=$(grep -o '"state":"skipped"' "$work/report.json" | wc -l)
[ "$skipped" = $((dvrs * per_dvr)) ] || { echo "second run skipped $skipped files" >&2; exit 1; }

awk -v bytes="$got" -v rate="$rate" -v dvrs="$dvrs" -v start="$start" -v last="$last_byte" -v end="$end" \
    -v peak="$peak_kb" -v user="$user_s" -v sys="$sys_s" -v s2="$second_start" -v e2="$second_end" -v kb="$kb" -v per="$per_dvr" \
    -v sims="$sims_s" -v cores="$(nproc)" -v user2="$user2_s" -v sys2="$sys2_s" 'BEGIN {
  mb = bytes / 1048576; sum = rate * dvrs / 1024
  printf "DVRs: %d x %d recordings of %d KB at %d KB/s each (sum of rates %.1f MB/s), %.0f MB in all\n", dvrs, per, kb, rate, sum, mb
  printf "to the last byte:  %6.2f s  %6.2f MB/s  ratio %.3f\n", last - start, mb / (last - start), mb / (last - start) / sum
  printf "whole run:         %6.2f s  %6.2f MB/s  ratio %.3f\n", end - start, mb / (end - start), mb / (end - start) / sum
  printf "peak memory (CLI): %.1f MB\n", peak / 1024
  printf "CPU (CLI):         %.2f s user + %.2f s system = %.2f s per GB\n", user, sys, (user + sys) / (bytes / 1073741824)
  printf "CPU (simulators):  %.2f s, of the %.0f core-seconds the %d cores had during the run\n", sims, cores * (end - start), cores
  printf "second run (nothing to do): %.2f s (CLI CPU %.2f s)\n", e2 - s2, user2 + sys2
}'

if [ -n "$profile" ]; then
  echo "where the CLI process spent the $profile sync, by library (share of all samples):"
  perf report -i "$work/perf.data" --stdio --no-children --sort dso 2>/dev/null | grep -E '^ +[0-9.]+%' | sed -n 1,12p
  echo "the hottest symbols anywhere in the process (top 25):"
  perf report -i "$work/perf.data" --stdio --no-children --sort dso,symbol 2>/dev/null | grep -E '^ +[0-9.]+%' | sed -n 1,25p
  echo "where the CLI's own code spent the $profile sync (share of all samples, top 15):"
  perf report -i "$work/perf.data" --stdio --no-children --sort symbol --dsos dvrfetch-cli 2>/dev/null |
    grep -E '^ +[0-9.]+%' | sed -n 1,15p
  cp "$work/perf.data" /tmp/dvrfetch-sync-bench.perf.data
  echo "the samples are kept in /tmp/dvrfetch-sync-bench.perf.data (perf report -i ... --children)"
fi
