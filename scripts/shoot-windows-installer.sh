#!/usr/bin/env bash
# Pictures of the Windows installer as a user on Chinese Windows meets it, for the README: under
# Wine (code page 936) and Xvfb, the installer is run by hand, not silently, and each of its pages
# is photographed before Enter takes it to the next; once installed, the Start menu's dvrfetch
# folder is shown with its entries, and the desktop program's entry on Wine's desktop with its icon
# (Wine's menu itself draws no icons). The pages are put side by side in one picture.
#
#   scripts/shoot-windows-installer.sh INSTALLER.exe PAGES.png MENU.png
set -euo pipefail
installer=$(cd "$(dirname "${1:?usage: scripts/shoot-windows-installer.sh INSTALLER.exe PAGES.png MENU.png}")" && pwd)/$(basename "$1")
pages_png=$(realpath -m "${2:?missing PAGES.png}")
menu_png=$(realpath -m "${3:?missing MENU.png}")

. "$(dirname "$0")/wine-on-xvfb.sh" shoot-windows-installer 1024x768

shot=0
# photograph WINDOW: saves the window as the next page's picture.
photograph() {
  sleep 1.5  # the page's controls are drawn after the window is shown
  shot=$((shot + 1))
  import -window "$1" "$work/page-$shot.png"
}
press() {  # press WINDOW KEY: a click into the window gives it the focus (no window manager)
  xdotool mousemove --window "$1" 5 5 click 1
  sleep 0.3
  xdotool key --clearmodifiers "$2"
}

(cd "$work" && exec wine "$installer" >"$work/installer.out" 2>&1) &
pids+=($!)

# The language dialog first (Chinese is chosen, the system's language), then the wizard's pages:
# welcome, for whom, folder, components, copying, finish.
language=$(shown_window "Installer Language" last) || fail "no language dialog"
photograph "$language"
press "$language" Return
wizard=$(shown_window "dvrfetch" last) || fail "no installer window after the language"
for page in welcome mode folder components; do
  photograph "$wizard"
  press "$wizard" Return
done
# Copying ends by itself on the finish page; its picture is taken there.
for _ in $(seq 1 300); do
  [ -n "$(find "$WINEPREFIX/drive_c/users" -path '*dvrfetch/uninstall.exe' 2>/dev/null | head -n 1)" ] && break
  sleep 0.2
done
sleep 2
photograph "$wizard"
# Leave without starting the program: its box is ticked on the finish page; Space unticks the
# focused box, so the finish button is clicked through the keyboard after a tab to it.
xdotool key --clearmodifiers Escape 2>/dev/null || true
sleep 1
if xdotool search --onlyvisible --name dvrfetch >/dev/null 2>&1; then
  press "$wizard" Return
fi
sleep 2

montage "$work"/page-*.png -tile 3x -geometry +6+6 -background '#d0d0d0' "$pages_png"
echo "shoot-windows-installer: $shot pages in $pages_png"

# The Start menu as the Windows shell shows it: Wine's own desktop with its taskbar, the Start
# button pressed and the dvrfetch folder opened (the installer's programs were left first).
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
# Wine's menu draws no icons, but its desktop draws a shortcut's: the menu entry of the desktop
# program is put there too, so the picture shows the icon Explorer gives that entry. The prefix's
# Desktop is Wine's link to the real home folder; a folder of the prefix's own takes its place.
desktop_folder="$WINEPREFIX/drive_c/users/$(whoami)/Desktop"
menu_entry=$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/dvrfetch/下载专用程序.lnk' | head -n 1)
[ -n "$menu_entry" ] || fail "no Start menu entry 下载专用程序 after the install"
[ -L "$desktop_folder" ] && rm "$desktop_folder"
mkdir -p "$desktop_folder"
cp "$menu_entry" "$desktop_folder/"
(exec wine explorer /desktop=shell,1024x768 >"$work/explorer.out" 2>&1) &
pids+=($!)
shown_window "Wine" last >/dev/null || fail "Wine's desktop did not open"
sleep 5
xdotool mousemove 25 757 click 1  # the Start button, bottom left
sleep 2
# The menu holds Programs, a line, the control panel and Run, upwards from the button: Programs
# opens the folders of Start Menu\Programs, whose first (and only) one is ours.
xdotool mousemove 40 683
sleep 1.5
xdotool mousemove 150 683
sleep 1.5
xdotool mousemove 260 683
sleep 1.5
import -window root "$work/menu.png"
convert "$work/menu.png" -crop 480x768+0+0 +repage "$menu_png"
echo "shoot-windows-installer: the Start menu in $menu_png"
