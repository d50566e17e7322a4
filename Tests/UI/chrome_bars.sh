#!/usr/bin/env bash
# The header and transport bars in chrome_host (900 px wide) in the classic, glass and emerald skins, with and
# without the window buttons: the header's bottom hairline has its colour; in classic every button click prints
# its hook, a click on the logo prints onLogo, a press-drag-release on the position bar of the 200 s track prints
# one onSeek near the fraction let go at, and a double click on the volume slider prints onVolume 0.800.
# The mini player (360 x 120) and the stage bar follow: screenshots, the mini player's window drag and double
# click, one seek on the stage bar's track and its buttons.
# Screenshots go to $2 (bars-<skin>[-buttons].png, header-*.png, transport-*.png, mini-*.png, stage-*.png).
# Runs inside with_window_manager.sh (a display of its own with openbox); waits by polling.
# $3 is the part: "pictures" (the glass and emerald bars, the mini players and three stage bars: screenshots and the
# hairline) runs beside the rest of the suite; "actions" (the classic bars, the mini player's drag and the stage bar's
# seek: clicks, drags and what they print) runs as a timed window test.
set -euo pipefail
host="$1"
shots="$2"
part="$3"
mkdir -p "$shots"
source "$(dirname "$0")/chrome_host_common.sh"

count() { grep -c "$1" "$log" || true; }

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

# seekDrag <what> <left> <width> <press y> <move y> <low> <high> <per cent>...: presses on a track of that left edge
# and width at a fifth of it, moves through the fractions at the move height, lets go; exactly one onSeek follows,
# between low and high seconds, and is printed
seekDrag() {
    local what="$1" left="$2" width="$3" pressY="$4" moveY="$5" low="$6" high="$7" f sought
    shift 7
    xdotool mousemove $(( wx + left + width / 5 )) $(( wy + pressY )) mousedown 1
    for f in "$@"; do
        xdotool mousemove $(( wx + left + width * f / 100 )) $(( wy + moveY ))
        sleep 0.05
    done
    xdotool mouseup 1
    waitFor 5 logHas "^onSeek " || fail "the drag on $what printed no onSeek"
    # time for a second seek to show, if one drag made two
    sleep 0.5
    [ "$(count "^onSeek ")" -eq 1 ] || fail "one drag on $what printed $(count "^onSeek ") seeks"
    sought="$(grep "^onSeek " "$log" | awk '{ print $2 }')"
    awk -v s="$sought" -v low="$low" -v high="$high" 'BEGIN { exit !(s > low && s < high) }' \
        || fail "the drag on $what sought $sought, not between $low and $high"
    echo "$sought"
}

# dragBy <dx> <dy>: press on the title row, move by that much in steps (the pointer stops at the screen's edge),
# let go
dragBy() {
    local x=$(( wx + 200 )) y=$(( wy + 20 )) i px py
    xdotool mousemove "$x" "$y" mousedown 1
    for i in 1 2 3 4 5 6 7 8; do
        px=$(( x + $1 * i / 8 )); py=$(( y + $2 * i / 8 ))
        px=$(( px < 0 ? 0 : px > 1919 ? 1919 : px )); py=$(( py < 0 ? 0 : py > 1079 ? 1079 : py ))
        xdotool mousemove "$px" "$py"
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 0.5
}

# bar <skin> <plain|buttons>: the bars' screenshot, header and transport crops and hairline; in classic every
# click
bar() {
    local skin="$1" buttons="$2" name
    start "$skin" "$buttons"
    xdotool mousemove $(( wx + 450 )) $(( wy + 160 ))
    sleep 0.5
    name="$skin"; [ "$buttons" = buttons ] && name="$skin-buttons"
    windowShot "$shots/bars-$name.png"
    # the header and transport crops written and the hairline's three pixels read by one convert
    read -r -a line < <(convert "$shots/bars-$name.png" \
        \( +clone -crop "${W}x44+0+0" +repage -write "$shots/header-$name.png" +delete \) \
        \( +clone -crop "${W}x152+0+$transportY" +repage -write "$shots/transport-$name.png" +delete \) \
        -format "%[hex:p{100,43}] %[hex:p{450,43}] %[hex:p{$(( W - 1 )),43}]\n" info:)
    [ "${#line[@]}" -eq 3 ] || fail "$name: the hairline's pixels were not read (${line[*]})"
    i=0
    for x in 100 450 $(( W - 1 )); do
        [ "${line[i]:0:6}" = 24304D ] || fail "$name: the header's bottom line at x $x is ${line[i]:0:6}, not 24304D"
        i=$(( i + 1 ))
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
            seek="$(seekDrag "the position bar" 16 868 $(( transportY + 50 )) $(( transportY + 80 )) 138 142 \
                30 45 60 70)"

            xdotool mousemove $(( wx + 838 )) $(( wy + transportY + 18 )) click --repeat 2 --delay 60 1
            volumeReset() { [ "$(grep "^onVolume " "$log" | tail -n 1)" = "onVolume 0.800" ]; }
            waitFor 5 volumeReset || fail "a double click on the volume slider did not set 0.8"
            windowShot "$shots/bars-$name-after.png"
        fi
    fi
    stop
}

# The mini player at 360 x 120 in classic and glass, with and without a cover: screenshots mini-<skin>-<cover>.png
miniPicture() {
    local extra
    extra=(--window-buttons)
    [ "$2" = cover ] && extra+=(--cover)
    startHost "$shots/mini-$1-$2.log" mini-player "$1" 360x120 "${extra[@]}"
    xdotool mousemove $(( wx + 180 )) $(( wy + 200 ))
    sleep 0.5
    windowShot "$shots/mini-$1-$2.png"
    stop
}

# the mini player drags its window from an empty part (the title's row, away from the buttons); the constrainer
# keeps the whole window on the 1920 x 1080 screen; a double click prints onExpand
miniDrag() {
    startHost "$shots/mini-drag.log" mini-player classic 360x120 --window-buttons
    before="$wx $wy"
    dragBy 120 -90
    read -r wx wy ww wh < <(geometry "$win")
    echo "  mini player dragged from $before to $wx $wy"
    [ $(( wx - ${before% *} )) -ge 116 ] && [ $(( wx - ${before% *} )) -le 124 ] \
        || fail "a drag of 120 px moved the window to $wx"
    [ $(( ${before#* } - wy )) -ge 86 ] && [ $(( ${before#* } - wy )) -le 94 ] \
        || fail "a drag of -90 px moved the window to $wy"
    dragBy 3000 2000
    read -r wx wy ww wh < <(geometry "$win")
    echo "  dragged past the screen's corner: $wx $wy ${ww}x$wh"
    [ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $(( wx + ww )) -le 1920 ] && [ $(( wy + wh )) -le 1080 ] \
        || fail "the window left the screen: $wx $wy ${ww}x$wh"
    [ $(( wx + ww )) -ge 1900 ] && [ $(( wy + wh )) -ge 1060 ] \
        || fail "the window did not follow to the corner: $wx $wy"
    dragBy -3000 -2000
    read -r wx wy ww wh < <(geometry "$win")
    [ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] || fail "the window left the screen at the top left: $wx $wy"
    xdotool mousemove $(( wx + 200 )) $(( wy + 20 )) click --repeat 2 --delay 80 1
    waitFor 5 logHas "^onExpand$" || fail "a double click printed no onExpand"
    click 338 24 onClose
    click 138 90 onPrevious
    stop
    # with the system title bar the same press does not move the window
    startHost "$shots/mini-titlebar.log" mini-player classic 360x120
    before="$wx $wy"
    dragBy 120 -90
    read -r wx wy ww wh < <(geometry "$win")
    [ "$wx $wy" = "$before" ] || fail "without window buttons a press moved the window from $before to $wx $wy"
    stop
    echo "  mini player: dragged, kept on screen, double click -> onExpand"
}

# The stage bar (800 px wide) with and without its title block in classic and glass: screenshots stage-*.png;
# stage <skin> <title|no-title>; in classic with its title a drag on the 200 s track from a fifth to the middle
# prints one onSeek near 100, and its buttons their hooks
stage() {
    local skin="$1" title="$2" extra
    extra=()
    [ "$title" = no-title ] && extra=(--no-title)
    startHost "$shots/stage-$skin-$title.log" stage-bar "$skin" 800x300 "${extra[@]}"
    xdotool mousemove $(( wx + 400 )) $(( wy + 20 ))
    sleep 0.5
    windowShot "$shots/stage-$skin-$title.png"
    if [ "$skin" = classic ] && [ "$title" = title ]; then
        barY=$(( 300 - 138 ))
        stageSeek="$(seekDrag "the stage bar" 40 720 $(( barY + 68 )) $(( barY + 110 )) 98 102 30 40 50)"
        click 734 $(( barY + 106 )) onLeaveFullScreen
        click 690 $(( barY + 106 )) onTitle
        click 54 $(( 300 - 82 + 50 )) onPrevious
    fi
    stop
}

case "$part" in
    pictures)
        for skin in glass emerald; do bar "$skin" plain; bar "$skin" buttons; done
        for skin in classic glass; do miniPicture "$skin" plain; miniPicture "$skin" cover; done
        stage classic no-title; stage glass title; stage glass no-title
        echo "bars in glass and emerald with and without window buttons: hairline; mini players and stage bars;" \
            "screenshots in $shots" ;;
    actions)
        bar classic plain; bar classic buttons
        miniDrag
        stage classic title
        echo "  stage bar: one seek at $stageSeek, buttons"
        echo "bars in classic with and without window buttons: hairline, hooks, one seek at $seek;" \
            "screenshots in $shots" ;;
    *) fail "unknown part '$part' (pictures or actions)" ;;
esac
