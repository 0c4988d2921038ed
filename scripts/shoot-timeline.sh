#!/usr/bin/env bash
# Pictures of the timelines for docs/timeline.md: the new-task dialog under Xvfb (Chinese and
# English, a busy and a sparse DVR) and the sync report's page in headless Chromium.
#   scripts/shoot-timeline.sh BUILD_DIR PAGE.html OUT_DIR
set -euo pipefail
build=${1:?build folder}
page=${2:?sync report page}
out=${3:?folder for the pictures}
mkdir -p "$out"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
for language in zh_CN en; do
  for dvr in busy sparse; do
    log=$(mktemp)
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/timeline_dialog_shot" "$language" "$dvr" >"$log" 2>&1 &
    shot=$!
    for _ in $(seq 1 100); do grep -q ready "$log" && break; sleep 0.2; done
    sleep 1  # the last repaint after the drag
    DISPLAY=$display import -window root -crop "$([ $dvr = busy ] && echo 1030x750 || echo 840x600)+0+0" "$out/timeline-dialog-$language-$dvr.png"
    kill "$shot"
    wait "$shot" 2>/dev/null || true
    rm -f "$log"
  done
done
profile=$(mktemp -d)
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run \
  --user-data-dir="$profile" --screenshot="$out/sync-report-page.png" --window-size=1200,900 \
  "file://$(realpath "$page")" 2>/dev/null
rm -rf "$profile"
