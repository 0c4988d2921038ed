#!/usr/bin/env bash
# Sets up, builds and runs every test: the default build, the ASan+UBSan build, the
# ThreadSanitizer build of the engine and end-to-end tests, the clang build with the
# thread-safety analysis as an error, a short fuzz run of the host file and settings file
# readers, the 32-bit build of the toolkit-free parts under qemu-i386 (scripts/test-i386.sh),
# the Debian package (scripts/test-deb.sh), then the Windows stage (cross-built with MinGW-w64,
# run under Wine, the desktop program and its installer included; see scripts/test-windows.sh).
# Exits non-zero on the first failure, and then leaves no process of its own behind.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen

# Every part once; the scripts called below see DVRFETCH_SETUP_DONE and check nothing again.
bash scripts/setup.sh desktop tests windows i386 packaging
export DVRFETCH_SETUP_DONE="desktop tests windows i386 packaging"

# The Windows stage needs Qt built for Windows. When it is neither cached nor in a prebuilt
# archive that matches (DVRFETCH_QT_ARCHIVES, see scripts/qt-windows.sh), it is built now (about
# 35 minutes of two cores, once per machine), at the lowest priority, beside the Linux stages: it
# takes the time their tests leave idle, and the Windows stage waits for it. It runs in a
# process group of its own, which is stopped whenever this script ends before it does.
qt_log=
qt_pid=
stop_qt_build() {
  [ -n "$qt_pid" ] || return 0
  kill -TERM -- "-$qt_pid" 2>/dev/null || true
  wait "$qt_pid" 2>/dev/null || true
  qt_pid=
}
trap 'stop_qt_build; [ -z "$qt_log" ] || rm -f "$qt_log"' EXIT
if ! bash scripts/qt-windows.sh x86_64 --if-cached >/dev/null 2>&1; then
  qt_log=$(mktemp "${TMPDIR:-/tmp}/dvrfetch-qt-windows.XXXXXX")
  echo "=== Qt for Windows is not cached: building it in the background (log: $qt_log)"
  setsid nice -n 19 bash scripts/qt-windows.sh x86_64 >"$qt_log" 2>&1 &
  qt_pid=$!
fi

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

echo "=== 32-bit Linux build (toolkit-free parts), tests under qemu-i386"
bash scripts/test-i386.sh

echo "=== Debian package (built, checked by lintian, installed, used, removed)"
bash scripts/test-deb.sh

echo "=== windows (MinGW-w64 cross build, tests under Wine)"
if [ -n "$qt_pid" ]; then
  qt_status=0
  wait "$qt_pid" || qt_status=$?
  qt_pid=
  cat "$qt_log"
  [ "$qt_status" -eq 0 ] || { echo "building Qt for Windows failed" >&2; exit 1; }
fi
bash scripts/test-windows.sh
