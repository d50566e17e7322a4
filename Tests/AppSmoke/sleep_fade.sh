# The sleep timer in the whole player, a part of real_player_run.sh (sourced) after the main road: a third start
# "tavelin d.flac e.flac" hands the player a 40 s tone of 440 Hz, then 660 Hz, which it plays at once. The sleep
# timer is set as a user does, from the gear menu's "Sleep timer" submenu and then from the plate it shows, to
# "End of this track", within the first 10 s, before the fade begins; the sound must fade over the last 30 s of
# d.flac and the player must pause when e.flac comes up, and hold the pause, until the play button resumes e.flac
# at full level. parec records the sink's monitor from before the third start; check_sleep_fade.py judges it.

# d.flac's length: the menus take a few seconds before its last 30 s begin
sleep_track=40

# the files, before the player starts
prepare_sleep_fade() {
    sox -n -r 48000 -c 2 -b 16 "$work/d.flac" synth "$sleep_track" sine 440 vol 0.5
    sox -n -r 48000 -c 2 -b 16 "$work/e.flac" synth 8 sine 660 vol 0.5
}

# the play button of the transport bar in the 900 x 700 window (the middle of the bar's lower row), cut from a
# shot of the window
button_shot() {
    import -window "$win" -crop 64x64+410+632 +repage "$1"
}

# clickForMenu <x> <y>: clicks there until a menu opens (a click the player took before it was ready is repeated)
clickForMenu() {
    local _
    for _ in 1 2 3; do
        xdotool mousemove "$1" "$2"
        sleep 0.2
        xdotool click 1
        menus_become 1 5 && return 0
    done
    return 1
}

# in a subshell, with the player running and paused; its status is the verdict
sleep_fade_part() {
    parec --latency-msec=20 -d road.monitor --format=s16le --rate=48000 --channels=2 --raw > "$work/sleep.raw" &
    parec_pid=$!
    trap 'kill "$parec_pid" 2>/dev/null || true' EXIT
    local status=0 title_d title_e started
    fail() { echo "$1"; exit 1; }
    "$app" "$work/d.flac" "$work/e.flac" >"$work/third.log" 2>&1 || fail "the start naming d.flac and e.flac failed"
    title_d="$(title_becomes "d | TAVELIN" 40)" || fail "d did not start: [$title_d]"
    started=$(date +%s)

    # the gear button: the header holds, from the right, the three window buttons (36 px each), a gap of 4 px,
    # the mini-player button and the gear (36 px each); its menu lists "Audio Settings...", "Sound of this PC",
    # "Scene on another display", "Live wallpaper", "Exclusive mode (bit-perfect)", "Crossfade",
    # "Headphone crossfeed", "Sleep timer", ...; the submenu "Off", "15 minutes", ..., "End of this track".
    # "15 minutes" first, so that the plate shows; the plate's own menu then sets "End of this track", which the
    # recording shows. Each key goes once the menu it is meant for is open.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    clickForMenu $(( X + 900 - 2 - 3 * 36 - 4 - 36 - 18 )) $(( Y + 22 )) || fail "the gear menu did not open"
    for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.1; done
    xdotool key Right
    menus_become 2 5 || fail "the sleep timer submenu did not open"
    xdotool key Down
    sleep 0.2
    import -window root "$shots/sleep_gear_menu.png"
    xdotool key Return
    menus_become 0 5 || fail "the gear menu did not close"
    import -window root "$shots/sleep_timed.png"
    # the plate ends 474 px from the window's left edge, in the transport bar's top row (y 566)
    clickForMenu $(( X + 454 )) $(( Y + 566 )) || fail "the sleep plate's menu did not open"
    for _ in 1 2 3 4 5 6 7; do xdotool key Down; sleep 0.1; done
    sleep 0.2
    import -window root "$shots/sleep_plate_menu.png"
    xdotool key Return
    xdotool mousemove $(( X + 442 )) $(( Y + 400 ))
    menus_become 0 5 || fail "the sleep plate's menu did not close"
    sleep 0.5
    import -window root "$shots/sleep_set.png"
    button_shot "$shots/sleep_button_playing.png"
    echo "the sleep timer was set $(( $(date +%s) - started )) s after d started"

    # d.flac ends about 40 s after it started; the pause comes with e.flac's entry
    title_e="$(title_becomes "e | TAVELIN" 60)" || { echo "e did not come up: [$title_e]"; status=1; }
    sleep 2.5
    import -window root "$shots/sleep_paused.png"
    button_shot "$shots/sleep_button_paused.png"
    xdotool mousemove $(( X + 442 )) $(( Y + 664 ))
    sleep 0.3
    xdotool click 1
    xdotool mousemove $(( X + 442 )) $(( Y + 400 ))
    sleep 2
    button_shot "$shots/sleep_button_resumed.png"
    kill "$parec_pid" 2>/dev/null || true

    echo "titles: [$title_d] [$title_e]"
    # the icon changes with the pause (the pause bars against the triangle: over a hundred pixels apart) and
    # comes back with the resume (the glow around the button may move a pixel or two)
    local to_pause to_resume
    pixels_apart() { compare -fuzz 5% -metric AE "$1" "$2" null: 2>&1 || true; }
    to_pause="$(pixels_apart "$shots/sleep_button_playing.png" "$shots/sleep_button_paused.png")"
    to_resume="$(pixels_apart "$shots/sleep_button_playing.png" "$shots/sleep_button_resumed.png")"
    echo "play button: $to_pause pixels changed with the pause, $to_resume after the resume"
    if ! [[ "$to_pause" =~ ^[0-9]+$ ]] || [ "$to_pause" -le 20 ]; then
        echo "the play button did not show the pause"; status=1
    fi
    if ! [[ "$to_resume" =~ ^[0-9]+$ ]] || [ "$to_resume" -gt 20 ]; then
        echo "the play button did not come back to its playing look after the resume"; status=1
    fi
    if ! python3 "$here/check_sleep_fade.py" "$work/sleep.raw" "$sleep_track"; then
        status=1
        tail -n 20 "$work/app.log"
    fi
    return "$status"
}
