#!/usr/bin/env bash
# The widget gallery and the icon sheet in chrome_host, in the classic, glass and oled skins: no focus ring shows
# before Tab and one does after it; the menu button opens a popup menu on a click and reports the item picked with
# the keyboard; hovering a button shows its tooltip. Screenshots go to $2 (<skin>-*.png, icons-<skin>.png).
# Runs inside with_window_manager.sh (a display of its own with openbox); waits by polling.
set -euo pipefail
host="$1"
shots="$2"
mkdir -p "$shots"
source "$(dirname "$0")/chrome_host_common.sh"

# focusPixels <file>: how many pixels of the picture are the focus ring's colour
# (the rings are looked for in pictures of the host's window alone; the menu and the tooltip, windows of their own
# that may reach past it, are taken from the whole screen)
focusPixels() {
    convert "$1" -fuzz 6% -fill "#FF00FF" -opaque "#4CC9F0" -fuzz 0 \
        -fill black +opaque "#FF00FF" -fill white -opaque "#FF00FF" -colorspace Gray -format "%[fx:round(mean*w*h)]" info:
}
ourWindows() { xdotool search --onlyvisible --class '^chrome_host$' 2>/dev/null | wc -l; }
popupOpen() { [ "$(ourWindows)" -gt "$baseWindows" ]; }
popupGone() { [ "$(ourWindows)" -le "$baseWindows" ]; }

start() { startHost "$shots/host-$2-$1.log" "$1" "$2" 720x460; }

for skin in classic glass oled; do
    start gallery "$skin"
    xdotool mousemove $(( wx + 700 )) $(( wy + 440 ))
    sleep 0.5
    windowShot "$shots/$skin-before-tab.png"
    [ "$(focusPixels "$shots/$skin-before-tab.png")" -eq 0 ] \
        || fail "$skin: a focus ring shows before Tab"

    xdotool key Tab
    waitFor 10 logHas "^keyboardNavigation" || fail "$skin: Tab did not reach the host"
    ringShown() {
        windowShot "$shots/$skin-after-tab.png"
        [ "$(focusPixels "$shots/$skin-after-tab.png")" -gt 40 ]
    }
    waitFor 10 ringShown || fail "$skin: no focus ring after Tab"

    # the menu button (380, 20, 100, 32 in the content) opens a popup menu; Down and Return pick its first item
    baseWindows="$(ourWindows)"
    xdotool mousemove $(( wx + 430 )) $(( wy + 36 )) click 1
    waitFor 10 popupOpen || fail "$skin: a click on the menu button opened no menu"
    sleep 0.5
    import -window root "$shots/$skin-menu.png"
    xdotool key Down Return
    waitFor 10 logHas "^menu 1$" || fail "$skin: the menu did not report its first item"
    waitFor 10 popupGone || fail "$skin: the menu stayed open"

    # hovering the play button (20, 20, 100, 32) shows its tooltip in a window of its own
    baseWindows="$(ourWindows)"
    xdotool mousemove $(( wx + 60 )) $(( wy + 30 ))
    sleep 0.2
    xdotool mousemove $(( wx + 70 )) $(( wy + 36 ))
    waitFor 10 popupOpen || fail "$skin: hovering showed no tooltip"
    sleep 0.3
    import -window root "$shots/$skin-tooltip.png"
    logHas "^onClick menu$" || fail "$skin: the menu click was not reported"
    stop

    if [ "$skin" != oled ]; then
        start icons "$skin"
        windowShot "$shots/icons-$skin.png"
        stop
    fi
done
echo "gallery in classic, glass and oled: rings only after Tab, menu and tooltip shown; screenshots in $shots"
