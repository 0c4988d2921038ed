#!/usr/bin/env bash
# Fuzzes the two readers of files a user may hand us, the host file's and the settings file's,
# for the given number of seconds each (default 60) with libFuzzer, ASan and UBSan, built by
# the fuzz preset (clang). Each corpus grows in build/fuzz/corpus-NAME across runs, seeded from
# the files kept in tests/hosts/host-files and tests/config/settings-files. Exits non-zero when
# a fuzzer finds a fault; the input is left in build/fuzz/artifacts: add it to the seed folder
# (and a test) so it stays a test case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz
if [ ! -f "$out/build.ninja" ]; then
  cmake --preset fuzz
fi
cmake --build --preset fuzz
mkdir -p "$out/artifacts"
# The host file's corpus kept its old place.
[ -d "$out/corpus" ] && [ ! -d "$out/corpus-host_file" ] && mv "$out/corpus" "$out/corpus-host_file"

# Inputs up to 4 KB reach every field many times over; no single allocation may exceed 64 MB,
# so a count or length trusted from the file shows up as a finding.
fuzz() {
  local target=$1 seeds=$2
  mkdir -p "$out/corpus-$target"
  echo "fuzz: $target for $seconds s"
  "$out/bin/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=64 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
    "$out/corpus-$target" "$seeds"
}
fuzz host_file tests/hosts/host-files
fuzz settings_file tests/config/settings-files
