#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator for the windows preset, and the runner of
# scripts/test-windows.sh. Wine's own chatter is silenced. The Wine prefix is $WINEPREFIX when
# set, else a folder of ours under the temporary directory; it is created, quietly, on first
# use, and only once when several programs start at the same time.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/dvrfetch-wine-$(id -u)}
# No window system is needed, and none should be looked for.
unset DISPLAY WAYLAND_DISPLAY

ready="$WINEPREFIX/.dvrfetch-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      # No Gecko or Mono installers: nothing we run needs a browser engine or .NET.
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
      # The prefix is complete once its server has written the registry and gone.
      wineserver --wait
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX/.dvrfetch-lock"
fi
exec wine "$@"
