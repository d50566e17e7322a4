#!/usr/bin/env bash
# The player itself on a display of its own with openbox, driven with xdotool through the X server:
#  - Up twice raises the saved volume by 0.1 about a second later (the deferred save);
#  - "f" makes the window cover the screen and Escape gives the old bounds back;
#  - one wheel notch up adds a quarter of its delta (X11 gives 50/256) and, at full volume, still unmutes;
#  - a fresh home shows the photosensitivity notice first (screenshot start-up-notice.png in $2).
# Every step prints what it measured.
set -uo pipefail
app="$1"
shots="$2"
if [ -z "${TAVELIN_KEYS_INNER:-}" ]; then
    export TAVELIN_KEYS_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
mkdir -p "$shots"

source "$(dirname "$0")/real_program_rig.sh"

setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]])' "$settingsFile" "$1" 2>/dev/null; }
nowMs() { echo $(( $(date +%s%N) / 1000000 )); }
geometry() { xwininfo -id "$win" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
# holds <key> <python test on v>: whether the stored value passes the test
holds() {
    python3 -c 'import json,sys; v = json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]]; sys.exit(0 if eval(sys.argv[3]) else 1)' \
        "$settingsFile" "$1" "$2" 2>/dev/null
}
# waitSetting <key> <python test on v> <seconds>: prints the milliseconds until the stored value passes
waitSetting() {
    local limit=$(( $3 * 1000 )) start
    start=$(nowMs)
    until holds "$1" "$2"; do
        [ $(( $(nowMs) - start )) -lt "$limit" ] || { echo "-1"; return 1; }
        sleep 0.05
    done
    echo $(( $(nowMs) - start ))
}

startPlayer() { # startPlayer <settings json or empty for a fresh home>
    rm -rf "$data"
    if [ -n "$1" ]; then mkdir -p "$data" && printf '%s' "$1" >"$settingsFile"; fi
    "$app" >"$home/player.log" 2>&1 &
    pid=$!
    win=""
    for _ in $(seq 1 120); do
        win="$(xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1)"
        [ -n "$win" ] && xwininfo -id "$win" 2>/dev/null | grep -q IsViewable && break
        win=""
        sleep 0.25
    done
    [ -n "$win" ] || { fail "no TAVELIN window"; return 1; }
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    sleep 1.5 # the first ticks: cards, layout
}

stopPlayer() {
    for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$win" 2>/dev/null || true
        xdotool key alt+F4
        for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.25; done
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

seen='"scenesNoticeShown": true, "quickStartSeen": true'

# Up twice: +0.1, saved about a second later
startPlayer "{\"version\": 1, \"volume\": 0.5, $seen}" && {
    before="$(setting volume)"
    xdotool key Up
    xdotool key Up
    took=$(waitSetting volume "abs(v - 0.6) < 1e-4" 5) || fail "volume after Up Up is $(setting volume), not 0.6"
    echo "Up Up: volume $before -> $(setting volume), saved after $took ms"
    [ "$took" -ge 500 ] || fail "the volume was saved at once ($took ms), not by the deferred save"

    # f covers the screen, Escape restores
    old="$(geometry)"
    xdotool key f
    waitFor 5 test "\$(xwininfo -id $win | awk '/Width:/ { w = \$2 } /Height:/ { h = \$2 } END { print w \"x\" h }')" = 1280x800
    full="$(geometry)"
    import -window root "$shots/keys-full-screen.png" 2>/dev/null
    xdotool key Escape
    waitFor 5 test "\$(xwininfo -id $win | awk '/Width:/ { w = \$2 } /Height:/ { h = \$2 } END { print w \"x\" h }')" = "$old"
    back="$(geometry)"
    echo "f: $old -> $full; Escape: -> $back"
    [ "$full" = 1280x800 ] || fail "f did not cover the screen ($full)"
    [ "$back" = "$old" ] || fail "Escape did not restore the window ($back, was $old)"

    # one wheel notch over the scene: +0.25 * 50/256
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3))
    sleep 0.3
    xdotool click 4
    expected=$(python3 -c 'print(round(0.6 + 0.25 * 50 / 256, 4))')
    took=$(waitSetting volume "abs(v - $expected) < 1e-3" 5) || fail "volume after a wheel notch is $(setting volume), not $expected"
    echo "wheel notch: volume -> $(setting volume) (expected $expected) after $took ms"
    stopPlayer
}

# at full volume and muted, the wheel up keeps 1.0 and unmutes
startPlayer "{\"version\": 1, \"volume\": 1.0, \"muted\": true, $seen}" && {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 3))
    sleep 0.3
    xdotool click 4
    took=$(waitSetting muted "v == False" 5) || fail "the wheel at full volume did not unmute"
    echo "wheel at 1.0: volume $(setting volume), muted $(setting muted) after $took ms"
    holds volume "v == 1.0" || fail "volume is $(setting volume) after the wheel at full volume"
    stopPlayer
}

# a fresh home: the notice first
startPlayer "" && {
    sleep 3 # the scene gives way to the card at a later tick
    import -window root "$shots/start-up-notice.png" 2>/dev/null
    echo "fresh home: screenshot $shots/start-up-notice.png"
    stopPlayer
    holds scenesNoticeShown "v == False" || fail "the notice closed without the tick stored scenesNoticeShown"
}

echo "$failed failures"
[ "$failed" -eq 0 ]
