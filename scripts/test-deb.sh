#!/usr/bin/env bash
# The Debian package, as a user gets it: builds dist/dvrfetch_VERSION_amd64.deb, has lintian
# check it, installs it with apt-get, runs dvrfetch-cli --version and a sync against the
# installed dvrsim from the installed files only (the stand-in library found in its private
# folder), checks the menu entry, icons, manual pages and units are where the system looks for
# them, then removes and purges the package and checks none of its files is left. Settings files
# in users' homes are not the package's and stay. Needs root (or sudo) for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

step() { echo "--- $*"; }
fail() { echo "test-deb: $*" >&2; exit 1; }

is_installed() { dpkg-query -W -f='${Status}' dvrfetch 2>/dev/null | grep -q "ok installed"; }
if is_installed; then
  fail "dvrfetch is installed already; this check installs and removes it (apt-get purge dvrfetch first)"
fi

work=$(mktemp -d)
sim_pid=
installed=no
cleanup() {
  local status=$?
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq dvrfetch >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  echo "test-deb: $((SECONDS - start)) s, $([ "$status" -eq 0 ] && echo passed || echo FAILED)"
}
trap cleanup EXIT

step "package"
deb=$(bash scripts/package-deb.sh | tail -n 1)
[ -f "$deb" ] || fail "scripts/package-deb.sh made no package ($deb)"
echo "$deb: $(du -k "$deb" | cut -f1) KB"
dpkg-deb --field "$deb" Depends

step "lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

step "apt-get install $deb"
installed=yes
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$root/$deb" >/dev/null
dpkg-query -L dvrfetch | LC_ALL=C sort >"$work/package-paths"
echo "$(wc -l <"$work/package-paths") paths installed"

step "installed programs"
export HOME=$work/home
mkdir -p "$HOME"
run=$work/run
mkdir -p "$run"
cd "$run"
version=$(/usr/bin/dvrfetch-cli --version)
[ "$version" = "dvrfetch-cli $(dpkg-query -W -f='${Version}' dvrfetch)" ] || fail "dvrfetch-cli --version says '$version'"
echo "$version; $(/usr/bin/dvrsim --version)"
QT_QPA_PLATFORM=offscreen /usr/bin/dvrfetch --help >/dev/null || fail "the desktop program does not start"
grep -qx /usr/lib/x86_64-linux-gnu/dvrfetch/libdvrsdk_sim.so "$work/package-paths" ||
  fail "the stand-in library is not in its private folder"

step "sync against the installed dvrsim"
head -c $((150 * 1024 + 3)) /dev/urandom >"$work/one.bin"
head -c 40001 /dev/urandom >"$work/two.bin"
cat >"$work/dvr.json" <<JSON
{
  "channel_names": ["Gate"],
  "recordings": [
    {"channel": 1, "start": "2024-05-01 08:00:00", "end": "2024-05-01 08:30:00", "file": "$work/one.bin"},
    {"channel": 1, "start": "2024-05-01 09:00:00", "end": "2024-05-01 09:30:00", "file": "$work/two.bin"}
  ]
}
JSON
/usr/bin/dvrsim --listen 127.0.0.1:0 --config "$work/dvr.json" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/sim.out" "$work/sim.err" >&2; fail "dvrsim did not start"; }
# No --sdk-library and a fresh settings file: the library is the installed stand-in.
status=0
/usr/bin/dvrfetch-cli --config "$work/settings.ini" sync --host "127.0.0.1:$port" \
  --from "2024-05-01 00:00:00" --to "2024-05-02 00:00:00" --out "$work/out" --json \
  >"$work/sync.out" 2>"$work/sync.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/sync.out" "$work/sync.err" >&2; fail "dvrfetch-cli sync exited $status"; }
folder=$work/out/127_0_0_1_$port
cmp "$work/one.bin" "$folder/Gate2024年5月1日8时0分0秒.mpg"
cmp "$work/two.bin" "$folder/Gate2024年5月1日9时0分0秒.mpg"
echo "2 recordings synced into $folder, byte for byte"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
cd "$root"

step "where a desktop and the system look"
desktop=/usr/share/applications/dvrfetch.desktop
[ -f "$desktop" ] || fail "no $desktop"
desktop-file-validate "$desktop"
grep -qx "Icon=dvrfetch" "$desktop" || fail "$desktop names another icon"
for size in 16 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/dvrfetch.png
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done
[ -f /usr/share/icons/hicolor/scalable/apps/dvrfetch.svg ] || fail "no scalable icon"
appstreamcli validate --no-net /usr/share/metainfo/local.dvrfetch.dvrfetch.metainfo.xml
for page in dvrfetch dvrfetch-cli dvrsim; do
  gzip -t "/usr/share/man/man1/$page.1.gz" || fail "no manual page for $page"
done
units=$(pkg-config --variable=systemdsystemunitdir systemd)
cp "$units/dvrfetch-sync@.service" "$work/dvrfetch-sync@check.service"
cp "$units/dvrfetch-sync@.timer" "$work/dvrfetch-sync@check.timer"
systemd-analyze verify --man=no "$work/dvrfetch-sync@check.service" "$work/dvrfetch-sync@check.timer"
echo "menu entry, 7 icon sizes and the SVG, metainfo, 3 manual pages, service and timer"

step "apt-get remove, purge"
# The package's own folders go with it; shared ones (/usr/bin, the hicolor theme, /lib, which
# is a link to usr/lib on merged-/usr systems) stay.
while IFS= read -r path; do
  [ -d "$path" ] && echo "$path" >>"$work/package-folders"
done <"$work/package-paths"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq dvrfetch >/dev/null
# A package without configuration files is gone for good after the removal (apt knows a local
# .deb no longer then): only one dpkg still lists is purged.
if dpkg-query -W dvrfetch >/dev/null 2>&1; then
  "${sudo_cmd[@]}" dpkg --purge dvrfetch >/dev/null
fi
installed=no
! is_installed || fail "dvrfetch is still installed"
left=0
while IFS= read -r path; do
  if grep -qxF "$path" "$work/package-folders"; then
    case $path in *dvrfetch*) [ -e "$path" ] && { echo "left behind: $path" >&2; left=1; } ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done <"$work/package-paths"
[ "$left" -eq 0 ] || fail "files of the package are left after purge"
echo "nothing of the package is left"
