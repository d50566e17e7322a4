#!/usr/bin/env bash
# The header and transport bars in chrome_host (900 px wide) in the classic, glass and emerald skins, with and
# without the window buttons: the header's bottom hairline has its colour; in classic every button click prints
# its hook, a click on the logo prints onLogo, a press-drag-release on the position bar of the 200 s track prints
# one onSeek near the fraction let go at, and a double click on the volume slider prints onVolume 0.800.
# Screenshots go to $2 (bars-<skin>[-buttons].png, header-*.png, transport-*.png).
# Runs inside with_window_manager.sh (a display of its own with openbox); waits by polling.
set -euo pipefail
host="$1"
shots="$2"
mkdir -p "$shots"
source "$(dirname "$0")/chrome_host_common.sh"

count() { grep -c "$1" "$log" || true; }
# pixel <file> <x> <y>: the colour there as RRGGBB
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -format "%[hex:p{0,0}]" info: | cut -c1-6; }

W=900
H=460
transportY=$(( H - 152 ))

start() {
    local extra=()
    [ "$2" = buttons ] && extra=(--window-buttons)
    startHost "$shots/bars-$1-$2.log" bars "$1" "${W}x${H}" "${extra[@]}"
}

# click <x> <y> <hook>: a click in content coordinates prints the hook
click() {
    wanted="^$3\$"
    before="$(count "$wanted")"
    xdotool mousemove $(( wx + $1 )) $(( wy + $2 )) click 1
    clicked() { [ "$(count "$wanted")" -gt "$before" ]; }
    waitFor 5 clicked || fail "a click at $1,$2 did not print $3"
    # away from the buttons, so that the next click is not a double click
    xdotool mousemove $(( wx + 450 )) $(( wy + 160 ))
    sleep 0.3
}

for skin in classic glass emerald; do
    for buttons in plain buttons; do
        start "$skin" "$buttons"
        xdotool mousemove $(( wx + 450 )) $(( wy + 160 ))
        sleep 0.5
        name="$skin"; [ "$buttons" = buttons ] && name="$skin-buttons"
        import -window root -crop "${W}x${H}+${wx}+${wy}" +repage "$shots/bars-$name.png"
        convert "$shots/bars-$name.png" -crop "${W}x44+0+0" +repage "$shots/header-$name.png"
        convert "$shots/bars-$name.png" -crop "${W}x152+0+$transportY" +repage "$shots/transport-$name.png"
        for x in 100 450 $(( W - 1 )); do
            [ "$(pixel "$shots/bars-$name.png" "$x" 43)" = 24304D ] \
                || fail "$name: the header's bottom line at x $x is $(pixel "$shots/bars-$name.png" "$x" 43), not 24304D"
        done

        if [ "$skin" = classic ]; then
            if [ "$buttons" = buttons ]; then
                click 660 22 onQueue
                click 696 22 onEqualizer
                click 732 22 onSettings
                click 768 22 onMiniPlayer
                click 808 22 onMinimise
                click 844 22 onMaximise
                click 880 22 onClose
                click 20 22 onLogo
            else
                click 742 22 onQueue
                click 786 22 onEqualizer
                click 830 22 onSettings
                click 874 22 onMiniPlayer
                click 300 22 onLogo
            fi
            if [ "$buttons" = plain ]; then
                ty=$(( transportY + 116 ))
                click 328 "$ty" onShuffle
                click 380 "$ty" onPrevious
                click 442 "$ty" onPlayPause
                click 504 "$ty" onNext
                click 556 "$ty" onRepeat
                click 24 "$ty" onScenes
                click 876 "$ty" onFullScreen
                click 770 $(( transportY + 18 )) onMute
                click 728 $(( transportY + 18 )) onSleepPlate

                # press at a fifth of the bar, drag past the middle, let go at 0.7 of 200 s
                seekY=$(( wy + transportY + 50 ))
                xdotool mousemove $(( wx + 16 + 868 / 5 )) "$seekY" mousedown 1
                for f in 30 45 60 70; do
                    xdotool mousemove $(( wx + 16 + 868 * f / 100 )) $(( seekY + 30 ))
                    sleep 0.05
                done
                xdotool mouseup 1
                waitFor 5 logHas "^onSeek " || fail "the drag on the position bar printed no onSeek"
                sleep 0.5
                [ "$(count "^onSeek ")" -eq 1 ] || fail "one drag printed $(count "^onSeek ") seeks"
                seek="$(grep "^onSeek " "$log" | awk '{ print $2 }')"
                awk -v s="$seek" 'BEGIN { exit !(s > 138 && s < 142) }' || fail "the drag let go at 0.7 of 200 s sought $seek"

                xdotool mousemove $(( wx + 838 )) $(( wy + transportY + 18 )) click --repeat 2 --delay 60 1
                volumeReset() { [ "$(grep "^onVolume " "$log" | tail -n 1)" = "onVolume 0.800" ]; }
                waitFor 5 volumeReset || fail "a double click on the volume slider did not set 0.8"
                import -window root -crop "${W}x${H}+${wx}+${wy}" +repage "$shots/bars-$name-after.png"
            fi
        fi
        stop
    done
done
echo "bars in classic, glass and emerald with and without window buttons: hairline, hooks, one seek at $seek; screenshots in $shots"
