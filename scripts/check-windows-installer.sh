#!/usr/bin/env bash
# The Windows installer as a user's computer meets it, under Wine: installed silently (/S, for
# the current user, no administrator), dvrfetch-cli.exe and dvrfetch.exe run from the install
# folder (the CLI's --version, the desktop program started offscreen and still running after a
# few seconds: no DLL, plugin or translation missing), the Start menu entries and the Apps &
# Features entry are there; with dvrsim.exe running from the install folder the uninstaller
# refuses (exit 2 run in place) and changes nothing; then (/S) it removes the install folder, the
# entries and the registry key, and leaves the settings the program wrote; an all-users install
# uninstalled with /RemoveSettings removes the uninstalling user's settings.
#
#   scripts/check-windows-installer.sh INSTALLER.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
installer=$(cd "$(dirname "${1:?usage: scripts/check-windows-installer.sh INSTALLER.exe}")" && pwd)/$(basename "$1")
started=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/dvrfetch-installer-check.XXXXXX")
export WINEPREFIX=$work/wine WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
desktop_pid=
running_pid=
cleanup() {
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null || true
  [ -n "$running_pid" ] && kill "$running_pid" 2>/dev/null || true
  [ -d "$WINEPREFIX" ] && wineserver --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-windows-installer: $*" >&2; exit 1; }
run() { "$root/scripts/wine-run.sh" "$@"; }

run "$installer" /S || fail "the silent install exited $?"
local_appdata=$(winepath -u "$(run cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")
appdata=$(winepath -u "$(run cmd /c 'echo %APPDATA%' | tr -d '\r')")
folder=$(dirname "$(find "$local_appdata" -path '*/dvrfetch/dvrfetch.exe' | head -n 1)")
[ -f "$folder/dvrfetch.exe" ] || fail "no dvrfetch.exe installed under $local_appdata"
echo "check-windows-installer: installed into $(winepath -w "$folder") ($(find "$folder" -type f | wc -l) files)"

version=$(cd "$folder" && run ./dvrfetch-cli.exe --version | tr -d '\r')
[ -n "$version" ] || fail "dvrfetch-cli.exe --version printed nothing"
echo "check-windows-installer: dvrfetch-cli.exe --version: $version"

# Wine hands QT_* variables to no Windows program: the platform comes as an argument.
(cd "$folder" && exec "$root/scripts/wine-run.sh" ./dvrfetch.exe -platform offscreen >"$work/desktop.out" 2>&1) &
desktop_pid=$!
sleep 8
kill -0 "$desktop_pid" 2>/dev/null || { cat "$work/desktop.out" >&2; fail "dvrfetch.exe ended within 8 s of its start"; }
# On a loaded machine Wine may take longer than that to bring the program as far as its
# settings: up to half a minute more, while it keeps running.
for _ in $(seq 1 150); do
  [ -f "$appdata/dvrfetch/dvrfetch.ini" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.2
done
kill "$desktop_pid"
wait "$desktop_pid" 2>/dev/null || true
desktop_pid=
[ -f "$appdata/dvrfetch/dvrfetch.ini" ] || fail "the desktop program wrote no settings file in %APPDATA%\\dvrfetch"
echo "check-windows-installer: dvrfetch.exe started offscreen from the install folder and kept running"

start_menu=$(find "$appdata" -type d -path '*Start Menu/Programs/dvrfetch' | head -n 1)
[ -n "$start_menu" ] || fail "no Start menu folder dvrfetch"
for entry in 下载专用程序.lnk README.lnk; do
  [ -f "$start_menu/$entry" ] || fail "no Start menu entry $entry"
done
run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dvrfetch' /v UninstallString >/dev/null ||
  fail "no Apps & Features entry (HKCU\\...\\Uninstall\\dvrfetch)"
echo "check-windows-installer: Start menu entries $(ls "$start_menu" | tr '\n' ' ')and the Apps & Features entry"

# A program of the install folder that runs stops the uninstaller before it touches anything: run
# in place (_?=, so its own exit code comes back) it exits 2, and run as users do (it copies
# itself elsewhere and goes on from there) it leaves everything as it was, too.
files_before=$(find "$folder" | LC_ALL=C sort)
(cd "$folder" && exec "$root/scripts/wine-run.sh" ./dvrsim.exe --listen 127.0.0.1:0 >"$work/dvrsim.out" 2>&1) &
running_pid=$!
sleep 3
kill -0 "$running_pid" 2>/dev/null || { cat "$work/dvrsim.out" >&2; fail "dvrsim.exe from the install folder did not keep running"; }
status=0
run "$folder/uninstall.exe" /S "_?=$(winepath -w "$folder")" || status=$?
[ "$status" -ne 0 ] || fail "the silent uninstall with dvrsim.exe running exited 0"
run "$folder/uninstall.exe" /S || true
sleep 5
[ "$(find "$folder" | LC_ALL=C sort)" = "$files_before" ] || fail "the uninstall with dvrsim.exe running changed the install folder"
[ -d "$start_menu" ] || fail "the uninstall with dvrsim.exe running removed the Start menu entries"
run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dvrfetch' >/dev/null 2>&1 ||
  fail "the uninstall with dvrsim.exe running removed the Apps & Features entry"
kill "$running_pid" 2>/dev/null || true
wait "$running_pid" 2>/dev/null || true
running_pid=
echo "check-windows-installer: with dvrsim.exe running the uninstaller exited $status and changed nothing"

# The uninstaller copies itself elsewhere and goes on from there, removing the folder, the Start
# menu entries and the key in its own order: wait (up to a minute, on a loaded machine) for the
# folder and the entries to go.
run "$folder/uninstall.exe" /S || fail "the silent uninstall exited $?"
for _ in $(seq 1 300); do
  [ -d "$folder" ] || [ -d "$start_menu" ] || break
  sleep 0.2
done
[ ! -d "$folder" ] || fail "the install folder is still there after the uninstall: $(find "$folder" | head)"
[ ! -d "$start_menu" ] || fail "the Start menu folder is still there after the uninstall"
key_gone=
for _ in $(seq 1 30); do
  run reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\dvrfetch' >/dev/null 2>&1 || { key_gone=1; break; }
  sleep 1
done
[ -n "$key_gone" ] || fail "the Apps & Features entry is still there after the uninstall"
[ -f "$appdata/dvrfetch/dvrfetch.ini" ] || fail "the uninstall removed the settings file"
echo "check-windows-installer: the uninstaller removed the folder, the entries and the key, and kept the settings"

# For all users (an administrator's install into Program Files), uninstalled with the removal of
# the settings ticked (/RemoveSettings): the settings are the uninstalling user's own, in their
# %APPDATA%, not in the all-users folders the rest of that uninstall works in.
run "$installer" /AllUsers /S || fail "the silent all-users install exited $?"
all_users_uninstaller=$(find "$(winepath -u 'C:\Program Files')" -path '*/dvrfetch/uninstall.exe' | head -n 1)
[ -n "$all_users_uninstaller" ] || fail "no uninstall.exe under Program Files after the all-users install"
[ -f "$appdata/dvrfetch/dvrfetch.ini" ] || fail "the settings file went before the all-users uninstall"
# Run as users do (the path has a space, which _?= cannot take): it goes on from its copy, so
# wait for the folder to go.
run "$all_users_uninstaller" /AllUsers /S /RemoveSettings || fail "the silent all-users uninstall exited $?"
for _ in $(seq 1 300); do
  [ -e "$all_users_uninstaller" ] || break
  sleep 0.2
done
[ ! -e "$all_users_uninstaller" ] || fail "the all-users uninstall left $all_users_uninstaller"
[ ! -f "$appdata/dvrfetch/dvrfetch.ini" ] || fail "the all-users uninstall with /RemoveSettings kept the settings file"
echo "check-windows-installer: the all-users uninstall with /RemoveSettings removed the user's settings"
echo "check-windows-installer: passed in $((SECONDS - started)) s"
