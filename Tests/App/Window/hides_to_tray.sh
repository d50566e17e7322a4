#!/usr/bin/env bash
# With close-to-tray on, closing the player's window keeps it running and hidden; Ctrl+Shift+M shows it and the
# same key hides it again while it is in front. Screenshots of the window and the tray menu go to $2.
set -euo pipefail
app="$1"
shots="$2"
if [ -z "${TAVELIN_TRAY_INNER:-}" ]; then
    export TAVELIN_TRAY_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
mkdir -p "$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN" "$shots"
printf '{"version": 1, "closeToTray": true, "trayHotkey": "Ctrl+Shift+M"}' \
    > "$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN/TAVELIN.settings.json"
openbox >/dev/null 2>&1 &
wm=$!
trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 &
tray=$!
sleep 1
"$app" &
pid=$!
cleanup() { kill "$pid" "$tray" "$wm" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT
fail() { echo "$1"; exit 1; }

visible() { xdotool search --onlyvisible --name '^TAVELIN$' 2>/dev/null | head -n 1; }
waitFor() { # waitFor shown|hidden
    for _ in $(seq 1 40); do
        if [ "$1" = shown ] && [ -n "$(visible)" ]; then return 0; fi
        if [ "$1" = hidden ] && [ -z "$(visible)" ]; then return 0; fi
        sleep 0.25
    done
    return 1
}

waitFor shown || fail "no TAVELIN window appeared"
win="$(visible)"
sleep 1
import -window root "$shots/window.png"

# closing (a real Alt+F4 through the window manager) hides the window and keeps the process
closed=""
for _ in $(seq 1 5); do
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key alt+F4
    if waitFor hidden; then closed=1; break; fi
done
[ -n "$closed" ] || fail "closing did not hide the window"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the player quit instead of hiding in the tray"

xdotool key ctrl+shift+m
waitFor shown || fail "the hotkey did not show the window"
sleep 0.5
xdotool windowactivate --sync "$(visible)" 2>/dev/null || true
sleep 0.3
xdotool key ctrl+shift+m
waitFor hidden || fail "the hotkey did not hide the window in front"
kill -0 "$pid" 2>/dev/null || fail "the player ended"

# the tray menu: a right click on the icon, the first in the tray host at the bottom right (120 x 28)
xdotool mousemove 1172 786 click 3
sleep 1.5
import -window root "$shots/tray-menu.png"
xdotool key Escape
echo "window hid to the tray and the hotkey showed and hid it"
