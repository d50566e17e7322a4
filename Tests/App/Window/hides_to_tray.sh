#!/usr/bin/env bash
# The player in the tray, on a display of its own with openbox and trayer as the tray host: the icon docks in the
# tray (again after the tray host restarts); with close-to-tray on, closing the window keeps the player running
# and hidden; Ctrl+Shift+M shows it and the same key hides it again while it is in front; a right click on the icon
# opens the tray menu, a left click brings the window back, and the menu's Quit ends the player. Screenshots of
# the window and the open tray menu go to $2 (window.png, tray-menu.png).
# Everything waits by polling with generous limits: the CI machine may be slow and busy.
set -euo pipefail
app="$1"
shots="$2"
if [ -z "${TAVELIN_TRAY_INNER:-}" ]; then
    export TAVELIN_TRAY_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

skipped=77
skip() { echo "SKIPPED: $1"; exit "$skipped"; }
fail() { echo "FAILED: $1"; exit 1; }
command -v trayer >/dev/null || skip "no tray host: trayer is not installed (scripts/packages.txt lists it)"

home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
mkdir -p "$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN" "$shots"
rm -f "$shots/window.png" "$shots/tray-menu.png"
printf '{"version": 1, "closeToTray": true, "trayHotkey": "Ctrl+Shift+M"}' \
    > "$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN/TAVELIN.settings.json"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$home"; }
trap cleanup EXIT

source "$(dirname "$0")/display_waits.sh"

startTrayHost() {
    startTrayer
    tray=$!
    pids+=("$tray")
    waitFor 15 trayHostRuns || skip "the tray host (trayer) did not come up on this display"
}

openbox >/dev/null 2>&1 &
pids+=($!)
waitFor 15 windowManagerRuns || skip "the window manager (openbox) did not come up on this display"
startTrayHost

"$app" &
pid=$!
pids+=("$pid")

mainWindow() { xdotool search --onlyvisible --name '^TAVELIN$' 2>/dev/null | head -n 1; }
shown() { [ -n "$(mainWindow)" ]; }
hidden() { [ -z "$(mainWindow)" ]; }
running() { kill -0 "$pid" 2>/dev/null; }

# the icon: our window inside the tray host's panel, shown, at least 16 pixels wide
iconWindow() {
    local panel
    panel="$(trayPanel)"
    [ -n "$panel" ] && xwininfo -tree -id "$panel" | awk '/\("TAVELIN" "TAVELIN"\)/ { print $1; exit }'
}
docked() {
    local icon
    icon="$(iconWindow)"
    [ -n "$icon" ] || return 1
    xwininfo -id "$icon" | grep -q "Map State: IsViewable" || return 1
    [ "$(xwininfo -id "$icon" | awk '/Width:/ { print $2 }')" -ge 16 ]
}
# geometry <window>: "x y w h" of the window on the screen; fails for no window (xwininfo without one would wait
# for a click on the screen)
geometry() {
    [ -n "$1" ] || return 1
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { if (w) print x, y, w, h; else exit 1 }'
}
# iconCentre: "x y" of the icon's centre on the screen
iconCentre() {
    local x y w h
    read -r x y w h < <(geometry "$(iconWindow)") || return 1
    echo "$(( x + w / 2 )) $(( y + h / 2 ))"
}

# brightest <file> <x> <y> <w> <h>: the brightest grey level (0..1) in that part of a screenshot
brightest() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -format "%[fx:maxima]" info:; }
# paintedShot <file> <window>: a screenshot once the window shows something brighter than its dark background
paintedShot() {
    local file="$1" area
    area="$(geometry "$2")" || return 1
    painted() { import -window root "$file" && awk -v b="$(brightest "$file" $area)" 'BEGIN { exit !(b > 0.5) }'; }
    waitFor 10 painted
}

waitFor 30 shown || fail "no TAVELIN window appeared"
paintedShot "$shots/window.png" "$(mainWindow)" || fail "the window showed nothing"
waitFor 15 docked || { trayHostRuns || skip "the tray host ended"; fail "the tray icon did not dock in the tray host"; }

# the tray host restarts (a panel that crashed or was replaced): the icon docks in the new one
kill "$tray"
waitFor 10 trayHostGone || fail "trayer did not end"
startTrayHost
waitFor 15 docked || fail "the tray icon did not dock again after the tray host restarted"

# closing (a real Alt+F4 through the window manager) hides the window and keeps the player running
win="$(mainWindow)"
closed=""
for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key alt+F4
    if waitFor 5 hidden; then closed=1; break; fi
done
[ -n "$closed" ] || fail "closing did not hide the window"
running || fail "the player quit instead of hiding in the tray"
docked || fail "the tray icon went while the window is hidden in the tray"

# the hotkey shows the window, and hides it again while it is in front
xdotool key ctrl+shift+m
waitFor 10 shown || fail "the hotkey did not show the window"
inFront() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(mainWindow)" ]; }
waitFor 10 inFront || xdotool windowactivate --sync "$(mainWindow)" 2>/dev/null || true
waitFor 10 inFront || fail "the shown window did not come to the front"
xdotool key ctrl+shift+m
waitFor 10 hidden || fail "the hotkey did not hide the window in front"
running || fail "the player ended"

# a right click on the icon opens the tray menu (a window of ours that is neither the icon nor the main window)
menuWindow() {
    local icon main w
    icon="$(( $(iconWindow) ))"
    main="$(mainWindow)"
    for w in $(xdotool search --onlyvisible --class '^TAVELIN$' 2>/dev/null); do
        if [ "$w" != "$icon" ] && [ "$w" != "$main" ]; then echo "$w"; return 0; fi
    done
    return 1
}
menuOpen() { [ -n "$(menuWindow)" ]; }
# closed in two looks 0.3 s apart: one look can miss a window that is still there
menuClosed() { ! menuOpen && sleep 0.3 && ! menuOpen; }
read -r ix iy < <(iconCentre) || fail "the tray icon has no place on the screen"
# a right click on the icon until the menu shows: one that showed none on a loaded machine is given again
openMenu() {
    local _
    for _ in 1 2 3; do
        xdotool mousemove "$ix" "$iy" click 3
        waitFor 5 menuOpen && return 0
        echo "a right click on the icon showed no menu within 5 s; once more"
    done
    return 1
}
openMenu || fail "a right click on the icon opened no menu"
paintedShot "$shots/tray-menu.png" "$(menuWindow)" || fail "the tray menu showed nothing"
xdotool key Escape
waitFor 5 menuClosed || { xdotool mousemove 300 300 click 1; waitFor 5 menuClosed; } || fail "the tray menu did not close"
hidden || fail "closing the tray menu showed the window"

# a left click on the icon brings the window back (a click that a loaded machine let pass is given again)
for _ in 1 2 3; do
    xdotool mousemove "$ix" "$iy" click 1
    waitFor 5 shown && break
    echo "a left click on the icon did not bring the window back within 5 s; once more"
    menuClosed || xdotool key Escape
done
shown || fail "a left click on the icon did not bring the window back"

# the menu's last item, Quit, ends the player
# The framework's menu ignores a button released within 250 ms of its opening (taken as the end of the click that
# opened it) and stays open: a click on Quit that came that soon left the player running. So the click waits
# until the menu has been seen for half a second, and a loaded machine can show the menu before it has its place
# and size: also until they hold still.
menuSettled() { local a; a="$(geometry "$(menuWindow)")"; sleep 0.2; [ -n "$a" ] && [ "$a" = "$(geometry "$(menuWindow)")" ]; }
playerEnded() { ! kill -0 "$pid" 2>/dev/null; }
clickQuit() {
    local mx my mw mh seen
    openMenu || return 1
    seen=$(date +%s%N)
    waitFor 5 menuSettled || true
    while [ $(( $(date +%s%N) - seen )) -lt 500000000 ]; do sleep 0.05; done
    read -r mx my mw mh < <(geometry "$(menuWindow)") || return 1
    xdotool mousemove $(( mx + mw / 2 )) $(( my + mh - 12 )) click 1
}
clickQuit || fail "the tray menu did not open again"
# the shut-down waits for its background jobs: a sanitizer build on a loaded machine needs its time; a click that
# the menu did not take (the menu gone, the player still running) is given once more
if ! waitFor 20 playerEnded && menuClosed && ! playerEnded; then
    clickQuit || true
fi
if ! waitFor 40 playerEnded; then
    # where the player stands, for the report: its threads' stacks
    if command -v gdb >/dev/null; then
        gdb -p "$pid" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^(Thread|#)' || true
    fi
    menuOpen && echo "the tray menu is still open"
    fail "Quit in the tray menu did not end the player"
fi

echo "the icon docked (also after a tray host restart); the window hid to the tray; the hotkey showed and hid it;"
echo "the tray menu opened and quit the player; screenshots: $shots/window.png $shots/tray-menu.png"
