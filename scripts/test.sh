#!/usr/bin/env bash
# Sets up, builds and runs every test: the default build, the ASan+UBSan build, the
# ThreadSanitizer build of the engine and end-to-end tests, the clang build with the
# thread-safety analysis as an error, a short fuzz run of the host file and settings file
# readers, the Debian package (scripts/test-deb.sh), then the Windows stage (cross-built with
# MinGW-w64, run under Wine; see scripts/test-windows.sh). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

for preset in default asan tsan; do
  echo "=== $preset build"
  bash scripts/build.sh "$preset"
  echo "=== $preset tests"
  ctest --preset "$preset"
done

echo "=== clang thread-safety analysis (engine and front ends)"
bash scripts/check-thread-safety.sh

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz (short run)"
  bash scripts/fuzz.sh "${DVRFETCH_FUZZ_SECONDS:-20}"
fi

echo "=== Debian package (built, checked by lintian, installed, used, removed)"
bash scripts/test-deb.sh

echo "=== windows (MinGW-w64 cross build, tests under Wine)"
bash scripts/test-windows.sh
