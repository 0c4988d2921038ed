#!/usr/bin/env bash
# A nightly backup that keeps being killed: RUNS times a sync of two simulated DVRs is killed
# with SIGKILL at a random moment and followed by a normal sync; then one more sync is killed
# from another host name (a new UTS namespace, as a container with a new name each run would be)
# and the sync after it waits a minute, until that run's claims have run out. Prints:
#   - how many follow-up syncs exited 0 (each must: everything it listed is in the backup);
#   - recordings whole (byte for byte as the DVR serves them) out of all recordings;
#   - files verify calls ok, and its exit;
#   - host folders whose SHA256SUMS passes `sha256sum -c`;
#   - .part files left.
#
# Usage: bench/kill9_sync.sh [BUILD_DIR] [RUNS]   (defaults: build/default, 30; about 10 s a run
#        and a minute for the last one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-30}
bin="$(realpath "$build/bin")"

. bench/simulators.sh kill9
# Settings of its own: the user's accounts and SDK library play no part.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME"

# Two DVRs, four recordings each of 300 KB to 1.2 MB (not whole KB), served at 400 KB/s: a run
# takes some seconds, so the kills land before, between and inside transfers.
hosts=()
for dvr in 2 3; do
  recordings=""
  for slot in 0 1 2 3; do
    bytes=$(( (300 + slot * 300) * 1024 + dvr * 37 + slot ))
    head -c "$bytes" /dev/urandom > "$work/dvr$dvr-$slot.bin"
    hour=$((10 + slot))
    [ -n "$recordings" ] && recordings+=","
    recordings+="{\"channel\": 1, \"start\": \"2024-05-01 $hour:00:00\", \"end\": \"2024-05-01 $hour:30:00\","
    recordings+=" \"file\": \"$work/dvr$dvr-$slot.bin\"}"
  done
  echo "{\"rate_kb_per_s\": 400, \"recordings\": [$recordings]}" > "$work/dvr$dvr.json"
  "$bin/dvrsim" --listen "127.0.0.$dvr:0" --config "$work/dvr$dvr.json" > "$work/sim$dvr.out" 2>&1 &
  sim_pids+=($!)
done
for dvr in 2 3; do
  for _ in $(seq 200); do grep -q listening "$work/sim$dvr.out" && break; sleep 0.05; done
  hosts+=(--host "$(grep -o '[0-9.]*:[0-9]*$' "$work/sim$dvr.out")")
done

sync_args=(sync "${hosts[@]}" --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" --out "$work/out" --json)
random_delay() { awk -v seed="$RANDOM" 'BEGIN { srand(seed); printf "%.2f", rand() * 6 }'; }

followups_ok=0
followup_exits=""
for run in $(seq 1 "$runs"); do
  "$bin/dvrfetch-cli" "${sync_args[@]}" > "$work/killed.out" 2> "$work/killed.err" &
  victim=$!
  sleep "$(random_delay)"
  kill -9 "$victim" 2>/dev/null || true
  wait "$victim" 2>/dev/null || true
  code=0
  "$bin/dvrfetch-cli" "${sync_args[@]}" > "$work/followup.out" 2> "$work/followup.err" || code=$?
  [ "$code" = 0 ] && followups_ok=$((followups_ok + 1)) || followup_exits+=" run $run: $code;"
  # Some footage goes, so that the next kill finds files to fetch again.
  find "$work/out" -name '*.mpg' | shuf -n 3 --random-source=<(yes "$run") | xargs -r rm -f
done

# The last kill from another host name: its claims name a machine this one cannot ask about, so
# only their age frees them.
unshare -u /bin/sh -c "hostname kill9-elsewhere && exec '$bin/dvrfetch-cli' $(printf "'%s' " "${sync_args[@]}")" \
  > "$work/elsewhere.out" 2> "$work/elsewhere.err" &
victim=$!
sleep "$(random_delay)"
kill -9 "$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
claims=$(sqlite3 "$work/out/.dvrfetch/ledger.sqlite3" "SELECT count(*) FROM recordings WHERE outcome = 'in progress'" 2>/dev/null || echo "?")
sleep 61
last_code=0
"$bin/dvrfetch-cli" "${sync_args[@]}" > "$work/last.out" 2> "$work/last.err" || last_code=$?

# What is in the backup now.
whole=0
total=0
for dvr in 2 3; do
  port=$(grep -o '[0-9]*$' "$work/sim$dvr.out" | head -1)
  for slot in 0 1 2 3; do
    total=$((total + 1))
    file="$work/out/127_0_0_${dvr}_$port/2024年5月1日$((10 + slot))时0分0秒.mpg"
    [ -f "$file" ] && cmp -s "$file" "$work/dvr$dvr-$slot.bin" && whole=$((whole + 1))
  done
done
verify_code=0
"$bin/dvrfetch-cli" verify --out "$work/out" --json > "$work/verify.json" 2> "$work/verify.err" || verify_code=$?
verified_ok=$(grep -o '"ok":[0-9]*' "$work/verify.json" | grep -o '[0-9]*$' || echo 0)
sums_ok=0
folders=0
for folder in "$work"/out/127_0_0_*; do
  folders=$((folders + 1))
  (cd "$folder" && sha256sum --quiet -c SHA256SUMS > /dev/null 2>&1) && sums_ok=$((sums_ok + 1))
done
parts=$(find "$work/out" -name '*.part' | wc -l)

echo "kill -9 runs:                $runs, each followed by a sync: $followups_ok exited 0${followup_exits:+ (others:$followup_exits)}"
echo "killed from another host:    claims left in progress: $claims; the sync a minute later exited $last_code"
echo "recordings whole:            $whole of $total"
echo "verify:                      $verified_ok ok, exit $verify_code"
echo "sha256sum -c:                $sums_ok of $folders host folders OK"
echo ".part files left:            $parts"
[ "$followups_ok" = "$runs" ] && [ "$last_code" = 0 ] && [ "$whole" = "$total" ] && [ "$verify_code" = 0 ] &&
  [ "$sums_ok" = "$folders" ] && [ "$parts" = 0 ]
