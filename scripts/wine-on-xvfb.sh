# Sourced, not run: a Windows program in a real window as a user on Chinese Windows meets it.
# Makes a temporary folder ($work) with a Wine prefix of its own in code page 936 and an Xvfb
# screen of its own ($DISPLAY), and removes both on exit, with every process whose pid the
# caller adds to `pids`. `fail MESSAGE` stops with the message and the windows on the screen; a
# caller that has more to show defines `fail_details` before calling it. `shown_window TITLE`
# waits for a window.
#
#   . scripts/wine-on-xvfb.sh NAME WIDTHxHEIGHT
wine_on_xvfb_name=${1:?usage: . scripts/wine-on-xvfb.sh NAME WIDTHxHEIGHT}
wine_on_xvfb_screen=${2:?usage: . scripts/wine-on-xvfb.sh NAME WIDTHxHEIGHT}

work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-$wine_on_xvfb_name.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -d "$WINEPREFIX" ] && wineserver --kill 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$wine_on_xvfb_name: $*" >&2
  if declare -F fail_details >/dev/null; then fail_details; fi
  xwininfo -root -tree 2>/dev/null | grep -v 'has no name' | head -20 >&2 || true
  exit 1
}

# Xvfb names the display it took on a descriptor of ours, so no number is guessed.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 "${wine_on_xvfb_screen}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=
for _ in $(seq 1 100); do
  read -r -t 0.1 display <&3 || true
  [ -n "$display" ] && break
done
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=:$display

WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
wineserver --wait

# shown_window TITLE [first|last]: the id of a shown window whose title holds TITLE, after up to
# 60 s; of several, the first xdotool lists (or the last).
shown_window() {
  local pick=head id=
  [ "${2:-first}" = last ] && pick=tail
  for _ in $(seq 1 600); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | "$pick" -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
