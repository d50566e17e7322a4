#!/usr/bin/env bash
# The player itself started with --wallpaper in a fresh home, on a 320 x 180 display of its own with openbox:
#  - the main window hides itself (to the tray) and a desktop-type window shows the scene (not black: screenshot
#    wallpaper-program.png in $2);
#  - the render thread carries its 15-byte system name;
#  - a second start with --wallpaper hands its command line over and leaves the window hidden, with one layer;
#  - quitting while the wallpaper runs ends the program well and takes the layer away.
set -uo pipefail
app="$1"
shots="$2"
if [ -z "${TAVELIN_WALLPAPER_INNER:-}" ]; then
    export TAVELIN_WALLPAPER_INNER=1
    exec xvfb-run -a -s "-screen 0 320x180x24" bash "$0" "$@"
fi
mkdir -p "$shots"

source "$(dirname "$0")/real_program_rig.sh"

# the desktop-type windows the window manager lists
desktopWindows() {
    local w
    for w in $(xprop -root _NET_CLIENT_LIST | sed -e 's/.*# //' -e 's/,/ /g'); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_DESKTOP" && echo "$w"
    done
}
hasDesktopWindow() { [ -n "$(desktopWindows)" ]; }
noDesktopWindow() { [ -z "$(desktopWindows)" ]; }
mainWindow() { xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1; }
mainWindowHidden() { local w; w="$(mainWindow)"; [ -n "$w" ] && ! xwininfo -id "$w" | grep -q IsViewable; }
mainWindowShown() { xwininfo -id "$(mainWindow)" | grep -q IsViewable; }
threadNamed() { ps -T -o comm= -p "$pid" | grep -qx "TAVELIN wallpap"; }
notBlack() {
    import -window root "$shots/wallpaper-program.png" 2>/dev/null || return 1
    local mean
    mean="$(convert "$shots/wallpaper-program.png" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null)"
    awk -v m="$mean" 'BEGIN { exit !(m > 0.01) }'
}

mkdir -p "$data"
printf '%s' '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true}' >"$settingsFile"
"$app" --wallpaper >"$home/player.log" 2>&1 &
pid=$!

waitFor 60 hasDesktopWindow || fail "no desktop-type window: $(xprop -root _NET_CLIENT_LIST)"
waitFor 30 mainWindowHidden || fail "the main window did not hide: $(xwininfo -id "$(mainWindow)" 2>&1 | grep Map)"
waitFor 30 threadNamed || fail "no thread 'TAVELIN wallpap': $(ps -T -o comm= -p "$pid" | sort -u | tr '\n' ',')"
waitFor 60 notBlack || fail "the wallpaper stays black (see wallpaper-program.png)"
echo "desktop windows: $(desktopWindows | tr '\n' ' ')"

"$app" --wallpaper >"$home/second.log" 2>&1
echo "second start ended with $?"
kill -0 "$pid" 2>/dev/null || fail "the first player ended"
# the hand-over is handled after the second start ended: a window shown would come within moments
if waitFor 2 mainWindowShown; then fail "the second start showed the window"; fi
[ "$(desktopWindows | wc -l)" -eq 1 ] || fail "not one desktop-type window: $(desktopWindows | tr '\n' ' ')"
threadNamed || fail "the render thread is gone after the second start"

# quitting while it runs: the render thread ends with the program, which ends well, and the layer goes
kill -INT "$pid"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "the player ended with $status"
waitFor 10 noDesktopWindow || fail "the layer outlived the player"

if [ "$failed" -ne 0 ]; then
    echo "--- player log"; cat "$home/player.log"; echo "--- second start"; cat "$home/second.log"
fi
exit "$failed"
