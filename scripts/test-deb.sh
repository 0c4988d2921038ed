#!/usr/bin/env bash
# The Debian package, as a user gets it: builds dist/dvrfetch_VERSION_amd64.deb, has lintian
# check it and hardening-check its binaries, installs it with apt-get, runs dvrfetch-cli
# --version and a sync against the installed dvrsim from the installed files only (the stand-in
# library found in its private folder), checks the menu entry, icons, manual pages and units are
# where the system looks for them, rates the service's sandbox with systemd-analyze security,
# syncs as the service's user with its umask and checks nothing is readable by others, enables
# the timer, then removes and purges the package and checks none of its files (and no enable
# link) is left. Settings files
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

step "hardening of the packaged binaries"
# Debian's own check: stack protector, fortified functions, PIE, RELRO and BIND_NOW in each
# program and the stand-in library, as the package ships them (stripped). Control-flow protection
# (-fcf-protection) is not among Debian 12's build flags: its dpkg-buildflags has no "branch"
# feature, and Debian's own packages lack it too, so hardening-check is told not to ask for it.
command -v hardening-check >/dev/null || fail "no hardening-check (Debian's devscripts; scripts/setup.sh installs it)"
dpkg-deb -x "$deb" "$work/unpacked"
for binary in usr/bin/dvrfetch usr/bin/dvrfetch-cli usr/bin/dvrsim usr/lib/x86_64-linux-gnu/dvrfetch/libdvrsdk_sim.so; do
  hardening-check --nocfprotection "$work/unpacked/$binary" || fail "$binary lacks a hardening feature"
done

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
# dvrfetch-cli's page gives every subcommand's options, the exit statuses and the environment.
cli_page=$(zcat /usr/share/man/man1/dvrfetch-cli.1.gz)
for expected in 'SS "dvrfetch\-cli sync"' 'SS "dvrfetch\-cli hosts import"' 'SS "dvrfetch\-cli download"' \
  '\-\-since' '\-\-only' 'EXIT STATUS' 'DVRFETCH_PASSWORD' 'sync\-NAME.env'; do
  grep -qF -- "$expected" <<<"$cli_page" || fail "the manual page of dvrfetch-cli lacks $expected"
done
units=$(pkg-config --variable=systemdsystemunitdir systemd)
cp "$units/dvrfetch-sync@.service" "$work/dvrfetch-sync@check.service"
cp "$units/dvrfetch-sync@.timer" "$work/dvrfetch-sync@check.timer"
systemd-analyze verify --man=no "$work/dvrfetch-sync@check.service" "$work/dvrfetch-sync@check.timer"
# How much of the system the service could reach: systemd's own rating, below 5 ("OK" is under
# 4.5, "MEDIUM" up to 6.9, "UNSAFE" 9.2 unsandboxed).
exposure=$(systemd-analyze security --offline=true --no-pager "$work/dvrfetch-sync@check.service" |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e < 5) }' || fail "the service's exposure level is $exposure, not below 5"
echo "exposure level of the service: $exposure"
getent passwd dvrfetch >/dev/null || fail "the package made no user dvrfetch"
for example in sync.env.example hosts.txt; do
  [ -f "/usr/share/doc/dvrfetch/examples/$example" ] || fail "no example $example"
done
echo "menu entry, 7 icon sizes and the SVG, metainfo, 3 manual pages, service and timer, user, examples"

step "the service's user and umask"
# No systemd runs here: the sync runs the way the unit starts it, as its user with its UMask,
# from the example host list imported as the environment file's host list would be.
umask_of_unit=$(sed -n 's/^UMask=//p' "$units/dvrfetch-sync@.service")
[ -n "$umask_of_unit" ] || fail "the service sets no UMask"
/usr/bin/dvrfetch-cli --hosts-file "$work/site.dat" hosts import /usr/share/doc/dvrfetch/examples/hosts.txt ||
  fail "the example host list does not import"
[ "$(/usr/bin/dvrfetch-cli --hosts-file "$work/site.dat" hosts list | wc -l)" -eq 4 ] || fail "the example host list is not 4 hosts"
/usr/bin/dvrsim --listen 127.0.0.1:0 --config "$work/dvr.json" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "dvrsim did not start again"
chmod 755 "$work"
chmod 644 "$work/one.bin" "$work/two.bin"
service_out=$work/service-out
install -d -o dvrfetch -g dvrfetch -m 750 "$service_out"
status=0
(cd / && runuser -u dvrfetch -- env HOME="$service_out" sh -c "umask $umask_of_unit && exec /usr/bin/dvrfetch-cli \
  --config '$service_out/settings.ini' sync --host 127.0.0.1:$port --from '2024-05-01 00:00:00' \
  --to '2024-05-02 00:00:00' --out '$service_out' --report '$service_out/last-sync.json'") \
  >"$work/service.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/service.out" >&2; fail "the sync as dvrfetch exited $status"; }
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
[ "$(find "$service_out" -name '*.mpg' | wc -l)" -eq 2 ] || fail "the sync as dvrfetch did not fetch both recordings"
readable=$(find "$service_out" -mindepth 1 -perm -o=r -printf '%m %p\n')
[ -z "$readable" ] || { echo "$readable" >&2; fail "files of the sync are readable by everyone"; }
echo "recordings, ledger and report written $(stat -c %a "$(find "$service_out" -name '*.mpg' | head -n 1)"), nothing for others"

step "systemctl enable, then purge"
systemctl enable dvrfetch-sync@check.timer 2>&1 | sed 's/^/systemctl: /'
link=/etc/systemd/system/timers.target.wants/dvrfetch-sync@check.timer
[ -L "$link" ] || fail "systemctl enable made no $link"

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
if [ -L "$link" ] || [ -e "$link" ]; then fail "the enabled timer's link $link is left after purge"; fi
echo "nothing of the package is left, no enabled unit's link either"
