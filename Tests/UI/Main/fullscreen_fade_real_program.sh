#!/usr/bin/env bash
# The player itself in full screen on a display of its own with openbox, the pointer moved through the X server
# with xdotool:
#  - 0.5 s after a move the stage bar is drawn along the bottom and the pointer shows (full-screen-bar-shown.png);
#  - 3.5 s later the bar has faded, the scene fills its rows again and the X server's cursor is the invisible one
#    (full-screen-bar-faded.png);
#  - a mouse button held down over the scene keeps the bar and the pointer shown 5 s on (full-screen-button-held.png).
# The pointer's state is the X server's cursor image (XFIXES, screen_probe.py). The shots are taken at those times
# and checked afterwards; a pair that misses on a busy machine is taken again, twice at most. Waits poll with
# generous ceilings. Every step prints what it measured.
set -uo pipefail
app="$1"
shots="$2"
if [ -z "${TAVELIN_FADE_INNER:-}" ]; then
    export TAVELIN_FADE_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
here="$(dirname "$0")"
probe() { python3 "$here/screen_probe.py" "$@"; }
mkdir -p "$shots"

source "$here/real_program_rig.sh"
afterRun="xdotool mouseup 1"

nowMs() { echo $(( $(date +%s%N) / 1000000 )); }
sleepUntil() { # sleepUntil <ms on the nowMs clock>
    local left=$(( $1 - $(nowMs) ))
    [ "$left" -le 0 ] || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"
}
geometry() { xwininfo -id "$win" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

# The stage bar with its title line is the bottom 138 rows of the 1280 x 800 screen; its seek track is a lit line
# 68 rows into it from x 64 to 1216, which the scene's rows never are.
barTop=662
screenHeight=800
cursorHidden() { probe cursor >/dev/null; }
cursorShown() {
    local state
    state="$(probe cursor)"
    [[ "$state" == *"pixels not transparent"* && "$state" != *" 0 pixels not transparent"* ]]
}
# snap <name>: the screen and then the pointer's state (the probe takes half a second on a busy machine)
snap() {
    import -window root -depth 8 "ppm:$home/$1.ppm" 2>/dev/null
    probe cursor >"$home/$1.cursor"
}
pointerOf() { cat "$home/$1.cursor"; }
pointerHidden() { grep -q " 0 pixels not transparent" "$home/$1.cursor"; }
trackLine() { probe line "$home/$1.ppm" $((barTop + 58)) $((barTop + 78)) 64 1216 | sed 's/line=//'; }
barDrawn() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 0.9 else 1)' "$(trackLine "$1")"; }
keep() { probe png "$home/$1.ppm" "$shots/$1.png"; }

app_start() {
    rm -rf "$data"
    mkdir -p "$data"
    printf '%s' '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true}' >"$data/TAVELIN.settings.json"
    "$app" >"$home/player.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 120); do
        win="$(xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1)"
        [ -n "$win" ] && xwininfo -id "$win" 2>/dev/null | grep -q IsViewable && break
        win=""
        sleep 0.25
    done
    [ -n "$win" ] || { fail "no TAVELIN window"; cat "$home/player.log"; return 1; }
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    sleep 1.5 # the first ticks: layout, scene
}

# shows the bar by a move over the scene, then waits until it faded and the pointer is hidden (ceiling 20 s). The
# pointer is seen shown first: it may still be hidden from before when a busy player has not yet taken the move.
idleFullScreen() {
    xdotool mousemove 640 200
    waitFor 10 cursorShown || echo "  the pointer was not seen shown after the move ($(probe cursor))"
    waitFor 20 cursorHidden || { fail "the pointer never hid in full screen ($(probe cursor))"; return 1; }
    sleep 0.5 # the fade's last steps
}

app_start && {
    xdotool key f
    waitFor 10 test "\$(xwininfo -id $win | awk '/Width:/ { w = \$2 } /Height:/ { h = \$2 } END { print w \"x\" h }')" = 1280x800
    [ "$(geometry)" = 1280x800 ] || fail "f did not cover the screen ($(geometry))"

    # The scene alone, then a real pointer move, a shot 0.5 s after it and one 3.5 s after that. The checks come
    # after the second shot (they take seconds on a busy machine); a pair that misses is taken again, twice at most.
    pairHolds=0
    for attempt in 1 2 3; do
        idleFullScreen || break
        snap full-screen-scene-only
        moved=$(nowMs)
        xdotool mousemove $((700 + 100 * attempt)) 300
        sleepUntil $((moved + 500))
        shownAt=$(( $(nowMs) - moved ))
        snap full-screen-bar-shown
        sleepUntil $((moved + shownAt + 3500))
        fadedAt=$(( $(nowMs) - moved ))
        snap full-screen-bar-faded

        echo "attempt $attempt:"
        echo "  before the move: track line $(trackLine full-screen-scene-only); $(pointerOf full-screen-scene-only)"
        echo "  $shownAt ms after: track line $(trackLine full-screen-bar-shown); $(pointerOf full-screen-bar-shown)"
        echo "  $fadedAt ms after: track line $(trackLine full-screen-bar-faded); $(pointerOf full-screen-bar-faded)"
        # how far the bar's rows and the rows above are from the scene alone (the scene moves on meanwhile)
        for name in full-screen-bar-shown full-screen-bar-faded; do
            echo "  $name against the scene alone: bar rows" \
                "$(probe diff "$home/full-screen-scene-only.ppm" "$home/$name.ppm" "$barTop" "$screenHeight")," \
                "rows above $(probe diff "$home/full-screen-scene-only.ppm" "$home/$name.ppm" 0 "$barTop")"
        done
        ok=1
        barDrawn full-screen-scene-only && { echo "  the bar is drawn before the move"; ok=0; }
        barDrawn full-screen-bar-shown || { echo "  no stage bar $shownAt ms after the move"; ok=0; }
        pointerHidden full-screen-bar-shown && { echo "  the pointer is hidden $shownAt ms after the move"; ok=0; }
        barDrawn full-screen-bar-faded && { echo "  the bar is still drawn $fadedAt ms after the move"; ok=0; }
        pointerHidden full-screen-bar-faded || { echo "  the pointer still shows $fadedAt ms after the move"; ok=0; }
        [ "$ok" -eq 1 ] && { pairHolds=1; break; }
    done
    [ "$pairHolds" -eq 1 ] || fail "no pair of shots showed the bar after the move and the faded bar with the hidden pointer"
    for name in full-screen-scene-only full-screen-bar-shown full-screen-bar-faded; do keep "$name"; done

    # a button held down over the scene (a single press there does nothing) keeps the bar and the pointer shown
    idleFullScreen && {
        xdotool mousemove 600 250
        sleep 0.3
        pressed=$(nowMs)
        xdotool mousedown 1
        sleepUntil $((pressed + 5000))
        heldFor=$(( $(nowMs) - pressed ))
        snap full-screen-button-held
        xdotool mouseup 1
        echo "button held $heldFor ms: track line $(trackLine full-screen-button-held); $(pointerOf full-screen-button-held)"
        barDrawn full-screen-button-held || fail "the bar faded while a button was held down"
        pointerHidden full-screen-button-held && fail "the pointer hid while a button was held down"
        keep full-screen-button-held
        # let go, the idle time counts again
        waitFor 15 cursorHidden || fail "the pointer did not hide after the button was let go"
    }
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

echo "$failed failures"
[ "$failed" -eq 0 ] || { echo "the player's output:"; tail -n 40 "$home/player.log"; }
[ "$failed" -eq 0 ]
