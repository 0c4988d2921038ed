#!/usr/bin/env bash
# The Windows desktop program in a real window, as a user on Chinese Windows meets it: under Wine
# (code page 936) and Xvfb, `dvrfetch.exe --demo` from the deployed folder shows its main window
# titled 下载专用程序, Ctrl+N opens 新建任务, Enter queries the demo DVR and, once its recordings
# are listed, Enter again starts the download into an output folder named 录像 (remembered in the
# settings, as after an earlier run). Passes when the first two recordings are there whole, as
# their folder's SHA256SUMS says. With SCREENSHOT, saves a picture of the screen then.
#
#   scripts/check-windows-desktop.sh DEPLOY_FOLDER [SCREENSHOT.png]
set -euo pipefail
folder=$(cd "${1:?usage: scripts/check-windows-desktop.sh DEPLOY_FOLDER [SCREENSHOT.png]}" && pwd)
screenshot=${2:-}
started=$SECONDS

fail_details() { if [ -f "$work/dvrfetch.err" ]; then tail -20 "$work/dvrfetch.err" >&2; fi; }
. "$(dirname "$0")/wine-on-xvfb.sh" check-windows-desktop 1280x800

# The settings an earlier run would have left: the output folder 录像 in the user's documents.
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
appdata_unix=$(winepath -u "$appdata" 2>/dev/null)
output_windows="C:\\users\\$(whoami)\\录像"
output_unix=$(winepath -u "$output_windows" 2>/dev/null)
# The folder exists, as one chosen with the folder picker does.
mkdir -p "$appdata_unix/dvrfetch" "$output_unix"
printf '[newTask]\noutputFolder=%s\n' "${output_windows//\\/\\\\}" >"$appdata_unix/dvrfetch/dvrfetch.ini"

(cd "$folder" && exec wine ./dvrfetch.exe --demo >"$work/dvrfetch.out" 2>"$work/dvrfetch.err") &
pids+=($!)

main_window=$(shown_window 下载专用程序) || fail "no window titled 下载专用程序 after 60 s"
echo "check-windows-desktop: main window $(xwininfo -id "$main_window" | sed -n 's/^xwininfo: Window id: //p')"
xwininfo -root -tree | grep -q 下载专用程序 || fail "xwininfo does not list the main window by its title"

# No window manager gives focus: a click into the window does, as a user's would.
xdotool mousemove --window "$main_window" 200 200 click 1
sleep 0.5
xdotool key --clearmodifiers ctrl+n
dialog=$(shown_window 新建任务) || fail "Ctrl+N opened no window titled 新建任务"
echo "check-windows-desktop: Ctrl+N opened 新建任务"

# Enter queries the demo DVR (all channels: a few seconds); once its recordings are listed and
# ticked, Enter starts the download and the dialog closes.
xdotool key --clearmodifiers Return
for _ in $(seq 1 10); do
  sleep 3
  xdotool search --onlyvisible --name 新建任务 >/dev/null 2>&1 || break
  xdotool key --clearmodifiers Return
done

# The demo DVR's recordings arrive one after another (a few seconds each): two of them whole in
# 录像, under the host's folder, vouched for by its SHA256SUMS, are enough to know the way works.
sums=
for _ in $(seq 1 900); do
  sums=$(find "$output_unix" -name SHA256SUMS 2>/dev/null | head -n 1 || true)
  [ -n "$sums" ] && [ "$(wc -l <"$sums")" -ge 2 ] && break
  sums=
  sleep 0.2
done
[ -n "$sums" ] || fail "fewer than two recordings downloaded into $output_windows after 180 s"
(cd "$(dirname "$sums")" && sha256sum --quiet -c SHA256SUMS) || fail "the downloaded files do not match SHA256SUMS"
echo "check-windows-desktop: $(wc -l <"$sums") demo recordings downloaded whole into $output_windows: $(cd "$(dirname "$sums")" && ls *.mpg | head -n 2 | tr '\n' ' ')"

if [ -n "$screenshot" ]; then
  sleep 1
  import -window root "$screenshot"
  echo "check-windows-desktop: screenshot $screenshot"
fi
echo "check-windows-desktop: passed in $((SECONDS - started)) s"
