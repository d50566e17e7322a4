# The player's main road, a part of real_player_run.sh (sourced): "tavelin a.flac b.flac" plays 1 kHz for 5 s and
# then 440 Hz for 3 s, a second start naming c.flac appends and plays it, and the play button pauses. parec
# records the sink's monitor from before the first start; check_recording.py judges the tones.

# the files, before the player starts
prepare_main_road() {
    sox -n -r 48000 -c 2 -b 16 "$work/a.flac" synth 5 sine 1000 vol 0.5
    sox -n -r 48000 -c 2 -b 16 "$work/b.flac" synth 3 sine 440 vol 0.5
    sox -n -r 48000 -c 2 -b 16 "$work/c.flac" synth 6 sine 660 vol 0.5
}

# in a subshell, once the player was started on a.flac and b.flac; its status is the verdict
main_road_part() {
    trap 'kill "$parec_pid" 2>/dev/null || true' EXIT
    local status=0 title_a title_b title_c spec
    # a sanitizer build on a loaded machine takes a few seconds to open its files: the steps follow the titles
    title_a="$(title_becomes "a | TAVELIN" 40)" || { echo "a did not start: [$title_a]"; status=1; }
    sleep 2.5
    pactl list sink-inputs > "$work/sink-inputs.txt" 2>&1 || true
    # a new user's player runs at the sound server's rate: the server converts nothing
    spec="$(grep -m1 "Sample Specification" "$work/sink-inputs.txt" || true)"
    [[ "$spec" == *" 48000Hz"* ]] || { echo "the player's stream is not at the sink's 48 kHz: [$spec]"; status=1; }
    import -window root "$shots/main_road.png"
    title_b="$(title_becomes "b | TAVELIN" 10)" || { echo "b did not follow: [$title_b]"; status=1; }
    sleep 1
    import -window root "$shots/main_road_second.png"
    sleep 3

    # a second start hands its file to the running player and ends
    "$app" "$work/c.flac" >"$work/second.log" 2>&1 || true
    title_c="$(title_becomes "c | TAVELIN" 30)" || { echo "c did not start: [$title_c]"; status=1; }
    sleep 2

    # the transport bar's play button in the 900 x 700 window of this run (the middle of the bar's lower row)
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool mousemove $(( X + 442 )) $(( Y + 664 ))
    sleep 0.3
    xdotool click 1
    sleep 1
    import -window root "$shots/main_road_paused.png"
    sleep 1.5
    kill "$parec_pid" 2>/dev/null || true

    echo "titles: [$title_a] [$title_b] [$title_c]"
    if ! python3 "$here/check_recording.py" "$work/rec.raw"; then
        status=1
        # what the sound server saw of the player's stream, and what the player printed
        grep -E "Sample Spec|Latency|application.name" "$work/sink-inputs.txt" || true
        tail -n 20 "$work/app.log"
        # the settings the player ran with, as it saved them
        tr ',' '\n' < "$data/TAVELIN.settings.json" | grep -E '"(volume|normalise|scenesNoticeShown|quickStartSeen)"' || true
    fi
    return "$status"
}
