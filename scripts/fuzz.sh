#!/usr/bin/env bash
# Fuzzes the host file reader for the given number of seconds (default 60) with libFuzzer,
# ASan and UBSan, built by the fuzz preset (clang). The corpus grows in build/fuzz/corpus across
# runs, seeded from the host files kept in tests/hosts/host-files. Exits non-zero when the
# fuzzer finds a fault; the input is left in build/fuzz/artifacts: add it to
# tests/hosts/host-files so it stays a test case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=build/fuzz
if [ ! -f "$out/build.ninja" ]; then
  cmake --preset fuzz
fi
cmake --build --preset fuzz
mkdir -p "$out/corpus" "$out/artifacts"

# Inputs up to 4 KB reach every field many times over; no single allocation may exceed 64 MB,
# so a count or length trusted from the file shows up as a finding.
"$out/bin/host_file_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=64 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
  "$out/corpus" tests/hosts/host-files
