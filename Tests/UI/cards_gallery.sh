#!/usr/bin/env bash
# The cards in chrome_host, driven with xdotool: every card in the classic and glass skins (screenshots
# cards-<skin>-<card>.png in $2), the hotkey card's key handling as a table of keys and what must follow, its
# amber outline while another program holds the combination, and the phone remote card's QR code read back from
# screenshots by zbarimg (not our reader), at full size and in a small window. Then the help, about, flash
# warning and quick start cards: screenshots, Esc after a click into the help text, the flash warning's answers
# and the quick start card's keys and actions.
# Runs inside with_window_manager.sh (a display of its own with openbox); waits by polling.
# $3 is the part: "pictures" (every picture that needs no key or click, and the QR read-backs) runs beside the
# rest of the suite; "actions" (keys, clicks and what they print) runs as a timed window test.
set -euo pipefail
host="$1"
shots="$2"
part="$3"
mkdir -p "$shots"
source "$(dirname "$0")/chrome_host_common.sh"

lines() { wc -l <"$log"; }

# start <component> <skin> <w>x<h> [options...]
start() { startHost "$shots/host-$part-$1-$2-$3.log" "$@"; }
# keysReach: the card has the focus; plain F6 keys are sent until one comes back passed on
keysReach() {
    local i
    for i in $(seq 1 50); do
        xdotool key F6
        sleep 0.2
        logHas "^passed F6$" && return 0
    done
    return 1
}
# shot <file>: the host's content only
shot() { windowShot "$1"; }
# colourPixels <file> <colour> [<crop>]: pixels within a few levels of the colour
colourPixels() {
    convert "$1" ${3:+-crop "$3" +repage} -fuzz 4% -fill "#FF00FF" -opaque "$2" -fuzz 0 -fill black +opaque "#FF00FF" \
        -fill white -opaque "#FF00FF" -colorspace Gray -format "%[fx:round(mean*w*h)]" info:
}
decode() { zbarimg --raw -q -Sdisable -Sqrcode.enable "$1" 2>/dev/null; }
# readsBack <file> <link>: a fresh screenshot decodes to exactly the link (retried: the host may paint late)
readsBack() { shot "$1" && [ "$(decode "$1")" = "$2" ]; }
# clickAt <x> <y>: a click in content coordinates
clickAt() { xdotool mousemove $(( wx + $1 )) $(( wy + $2 )) click 1; }
# clickFor <x> <y> <line>: clicks there until the line is printed, at most three times, reading the window's place
# afresh each time (a busy window manager may still move a new window after it has reached its size)
clickFor() {
    local i
    for i in 1 2 3; do
        read -r wx wy ww wh < <(geometry "$win")
        clickAt "$1" "$2"
        waitFor 5 logHas "$3" && return 0
    done
    return 1
}
countOf() { grep -c -- "$1" "$log" || true; }
# send <key>: prints the lines the key made; expectAfter <key> <line or ->: that key makes that line (- for none).
# The marker after every key is a plain F6, which the card passes on: whatever came before it has arrived
# (on a loaded machine a key right after an Alt combination is now and then lost on its way: the marker is sent
# again until one arrives, and a key whose line did not come is pressed once more)
send() {
    local before tries
    before="$(lines)"
    xdotool key "$1"
    markerSeen() { tail -n +"$(( before + 1 ))" "$log" | grep -q "^passed F6$"; }
    for tries in 1 2 3 4 5 6 7 8; do
        xdotool key F6
        waitFor 3 markerSeen && break
    done
    markerSeen || fail "key $1: the marker F6 did not come through"
    tail -n +"$(( before + 1 ))" "$log" | grep -v -e "^passed F6$" -e "^focus " || true
}
expectAfter() {
    local got
    got="$(send "$1")"
    if [ -z "$got" ] && [ "$2" != "-" ]; then
        got="$(send "$1")"
    fi
    if [ "$2" = "-" ]; then
        [ -z "$got" ] || fail "key $1: expected nothing, got '$got'"
    else
        [ "$got" = "$2" ] || fail "key $1: expected '$2', got '$got'"
    fi
    echo "  $1 -> ${got:-swallowed}"
}

link60="http://192.168.1.20:8765/?t=0123456789abcdef0123456789abcdef"
link63="http://192.168.100.200:8765/?t=0123456789abcdef0123456789abcdef"

pictures() {
    # every card in both skins, the window big enough for the tallest card (the remote card, 384 x 600)
    for skin in classic glass; do
        start crash-card "$skin" 760x660
        shot "$shots/cards-$skin-crash.png"
        stop
        start remote-card "$skin" 760x660 --enabled 1 --link "$link60" --addresses 2 --state 2
        waitFor 15 readsBack "$shots/cards-$skin-remote.png" "$link60" \
            || fail "$skin: the 60-byte link did not read back"
        stop
        start remote-card "$skin" 760x660 --enabled 0 --link "$link60" --state 0
        shot "$shots/cards-$skin-remote-off.png"
        stop
    done

    # a small window shrinks every card to the window less 12 px a side
    for card in crash hotkey remote; do
        start "$card-card" classic 320x260 --link "$link60"
        shot "$shots/cards-small-$card.png"
        stop
    done

    # the QR code of the 63-byte link (version 5) and of the 60-byte one in a small window, where the modules are
    # 2 px; zbarimg reads both
    start remote-card classic 760x660 --enabled 1 --link "$link63" --state 1
    waitFor 15 readsBack "$shots/cards-remote-63.png" "$link63" || fail "the 63-byte link did not read back"
    stop
    start remote-card classic 420x480 --enabled 1 --link "$link60" --state 1
    waitFor 15 readsBack "$shots/cards-remote-small.png" "$link60" || fail "the small window's code did not read back"
    stop

    # the help, about, flash warning and quick start cards in both skins (the about card complete and half drawn)
    for skin in classic glass; do
        start help-card "$skin" 760x660
        shot "$shots/cards-$skin-help.png"
        stop
        start about-card "$skin" 760x660 --animations 0
        shot "$shots/cards-$skin-about.png"
        stop
        start about-card "$skin" 760x660 --logo-at 550
        shot "$shots/cards-$skin-about-half.png"
        stop
        for mode in scenes presets; do
            start flash-card "$skin" 760x660 --mode "$mode"
            shot "$shots/cards-$skin-flash-$mode.png"
            stop
        done
        start quickstart-card "$skin" 760x660
        shot "$shots/cards-$skin-quickstart.png"
        stop
    done
    start help-card classic 760x660 --language ru
    shot "$shots/cards-help-ru.png"
    stop
    for card in help about flash quickstart; do
        start "$card-card" classic 320x260
        shot "$shots/cards-small-$card.png"
        stop
    done
}

actions() {
    # the hotkey card in both skins: its picture, then Alt+7, which another program holds
    for skin in classic glass; do
        start hotkey-card "$skin" 760x660 --taken Alt+7
        shot "$shots/cards-$skin-hotkey.png"
        keysReach || fail "$skin: keys do not reach the hotkey card"
        # an Alt combination right after other keys is now and then lost on a loaded machine: pressed again
        chosen() { logHas "^onChoose Alt+7 -> 0 1$"; }
        for i in 1 2 3; do
            xdotool key alt+7
            waitFor 5 chosen && break
        done
        chosen || fail "$skin: alt+7 was not chosen"
        sleep 0.5
        shot "$shots/cards-$skin-hotkey-taken.png"
        stop
    done

    # the hooks, printed by the host: the crash card answers once, whichever way it is closed
    start crash-card classic 760x660
    clickFor 258 460 "^onSend$" || fail "Send printed no onSend"
    clickAt 20 20 # the backdrop, where the card is gone already
    sleep 0.5
    [ "$(countOf "^on")" -eq 1 ] || fail "Send answered more than once"
    stop
    start crash-card classic 760x660
    keysReach || true
    clickFor 20 20 "^onNotNow$" || fail "a click on the backdrop printed no onNotNow"
    xdotool key Escape
    sleep 0.5
    [ "$(countOf "^onNotNow$")" -eq 1 ] || fail "the backdrop click answered more than once"
    stop
    echo "  crash card: Send -> onSend, backdrop -> onNotNow, once each"

    # the remote card's buttons and toggle; the host answers the toggle as the owner does, with setStatus
    start remote-card classic 760x660 --enabled 1 --link "$link60" --addresses 2 --state 2
    clickFor 264 594 "^onNewCode$" || fail "New code printed nothing"
    clickFor 389 594 "^onNextAddress$" || fail "Another address printed nothing"
    clickFor 225 152 "^onEnabledChanged 0$" || fail "the toggle printed nothing"
    codeGone() {
        shot "$shots/cards-remote-switched-off.png" && [ -z "$(decode "$shots/cards-remote-switched-off.png")" ]
    }
    waitFor 15 codeGone || fail "a code still shows after switching off"
    clickFor 225 152 "^onEnabledChanged 1$" || fail "the toggle did not switch back on"
    clickFor 505 594 "^onClose$" || fail "Close printed no onClose"
    stop
    echo "  remote card: New code, Another address, toggle off and on, Close"

    # the hotkey card's keys: each key, then the line that must follow ("-" for none: the key is swallowed)
    start hotkey-card classic 760x660 --taken Alt+7
    keysReach || fail "keys do not reach the hotkey card"
    expectAfter ctrl+m "onChoose Ctrl+M -> 1 0"
    expectAfter F5 "passed F5"
    expectAfter q "passed Q"
    expectAfter shift+q "passed shift + Q"
    expectAfter ctrl+space -
    expectAfter alt+Return -
    expectAfter ctrl+Left -
    expectAfter ctrl+Escape -
    expectAfter alt+7 "onChoose Alt+7 -> 0 1"
    # the amber outline and sentence stay while the taken combination is shown ...
    cardCrop="372x290+$(( (ww - 372) / 2 ))+$(( (wh - 290) / 2 ))"
    amber() { shot "$1" && [ "$(colourPixels "$1" "#F2C14E" "$cardCrop")" "$2" "$3" ]; }
    waitFor 15 amber "$shots/cards-hotkey-keys-taken.png" -gt 300 || fail "no amber outline while Alt+7 is taken"
    expectAfter ctrl+alt+shift+F12 "onChoose Ctrl+Alt+Shift+F12 -> 1 0"
    # ... and go once another choice works
    waitFor 15 amber "$shots/cards-hotkey-keys-works.png" -lt 20 \
        || fail "the amber outline stayed after a working choice"

    # "Off" (84 x 32 at the inner row's left, 24 px in and 18 px up from the card's bottom)
    cx=$(( (ww - 372) / 2 )); cy=$(( (wh - 290) / 2 ))
    clickFor $(( cx + 24 + 42 )) $(( cy + 290 - 18 - 16 )) "^onChoose  -> 0 0$" \
        || fail "Off did not choose the empty combination"
    sleep 0.5
    shot "$shots/cards-hotkey-off.png"
    xdotool mousemove $(( wx + 5 )) $(( wy + 5 ))
    expectAfter Escape "onClose"
    # once closed, a combination goes on to the window behind
    expectAfter ctrl+m "passed ctrl + M"
    stop


    # help: a click into the text, then Esc closes the card
    start help-card classic 760x660
    keysReach || fail "keys do not reach the help card"
    clickAt 380 330
    sleep 0.3
    closed() { logHas "^onClose$"; }
    for i in 1 2 3; do
        xdotool key Escape
        waitFor 5 closed && break
    done
    closed || fail "Esc after a click into the help text did not close the card"
    stop
    echo "  help card: a click into the text, then Esc closes"

    # flash warning: OK reports the toggle; in the presets mode Start prints onStart (the card then hidden)
    # (the toggle prints nothing: a click on it lost under load shows as onDismiss 0, and the card is tried afresh)
    for i in 1 2 3; do
        start flash-card classic 760x660 --mode scenes
        clickAt $(( 200 + 24 + 40 )) $(( 190 + 280 - 18 - 17 )) # the toggle: ticks it
        sleep 0.5
        clickFor $(( 200 + 360 - 24 - 48 )) $(( 190 + 280 - 18 - 17 )) "^onDismiss " || fail "OK printed no onDismiss"
        stop
        logHas "^onDismiss 1$" && break
    done
    logHas "^onDismiss 1$" || fail "OK after ticking printed no onDismiss 1"
    start flash-card classic 760x660 --mode presets
    clickFor $(( 200 + 360 - 24 - 110 - 8 - 75 )) $(( 190 + 280 - 18 - 17 )) "^onStart$" \
        || fail "Start printed no onStart"
    stop
    echo "  flash warning: OK -> onDismiss 1, Start -> onStart"

    # quick start: each key, then the line that must follow ("-" for none); the host prints the step a key moves to
    start quickstart-card classic 760x660
    keysReach || fail "keys do not reach the quick start card"
    expectAfter Left -
    expectAfter Right "step 1"
    expectAfter shift+Right "passed shift + cursor right"
    expectAfter Return "step 2"
    expectAfter Right "onClose"
    stop
    start quickstart-card classic 760x660
    keysReach || fail "keys do not reach the quick start card"
    expectAfter Escape "onClose"
    stop
    # the actions: the first keeps the card open, the second closes it before its hook
    start quickstart-card classic 760x660
    qx=$(( (760 - 380) / 2 + 24 )); qy=$(( (660 - 448) / 2 + 18 + 412 - 34 - 12 - 17 ))
    clickFor $(( qx + 100 )) "$qy" "^onAddFolder open$" || fail "the first step's action printed no onAddFolder open"
    keysReach || true
    expectAfter Right "step 1"
    clickFor $(( qx + 100 )) "$qy" "^onShowScenes closed$" \
        || fail "the second step's action printed no onShowScenes closed"
    grep -A1 "^onClose$" "$log" | grep -q "^onShowScenes closed$" || fail "the card did not close before onShowScenes"
    stop
    echo "  quick start: keys as the table, actions open and close as they should"
}

case "$part" in
    pictures)
        pictures
        echo "cards in classic and glass, QR codes read back by zbarimg; screenshots in $shots" ;;
    actions)
        actions
        echo "hotkey keys as the table, the cards' clicks and keys print what they should; screenshots in $shots" ;;
    *) fail "unknown part '$part' (pictures or actions)" ;;
esac
