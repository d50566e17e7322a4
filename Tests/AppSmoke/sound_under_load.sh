#!/usr/bin/env bash
# The player's sound holds on a busy machine: on a display of its own with openbox and a PulseAudio null sink, in
# a fresh home, "tavelin signal.flac" plays a 30 s sweep while stress-ng keeps twice as many processor workers busy
# as there are cores. paplay with a 500 ms buffer plays the same file into a second null sink at the same time:
# when its recording does not hold, the sound server itself fell behind, and the round is repeated (at most three
# rounds; none held: skipped). check_under_load.py judges each recording. TAVELIN_LOAD_SECONDS sets another length
# of the sweep for a longer run by hand (Tools/SoundUnderLoad).
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real_player.sh"
on_own_display TAVELIN_LOAD_INNER "$0" "$@"
fresh_home

seconds="${TAVELIN_LOAD_SECONDS:-30}"
sox -n -r 48000 -c 2 -b 16 "$work/signal.flac" synth "$seconds" sine 100:5000 vol 0.5
sox "$work/signal.flac" -t raw -e signed -b 16 -L "$work/signal.raw"
workers=$(( 2 * $(nproc) ))
# Debian's own interpreter, which has numpy
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3

round() {
    start_sound_server load
    pactl load-module module-null-sink sink_name=reference rate=48000 channels=2 >/dev/null
    parec --latency-msec=20 -d reference.monitor --format=s16le --rate=48000 --channels=2 --raw > "$work/ref.raw" &
    local ref_rec=$!
    pids+=($ref_rec)
    stress-ng --cpu "$workers" --timeout "$(( seconds + 40 ))s" --quiet &
    local stress=$!
    pids+=($stress)
    start_player "$work/signal.flac"
    local title
    title="$(title_becomes "signal | TAVELIN" 40)" || { echo "the signal did not start: [$title]"; return 2; }
    local started
    started=$(date +%s)
    paplay --latency-msec=500 -d reference "$work/signal.flac" &
    local ref_play=$!
    pids+=($ref_play)
    # the player's stream as the server sees it: how far behind the engine what is heard lies
    sleep 5
    pactl list sink-inputs 2>/dev/null | grep -E "application.name|Latency" || true
    # the signal lasts its seconds from the title on; paplay ends with its own; the recorders get what the server
    # still holds for them
    wait "$ref_play" || true
    while [ "$(date +%s)" -lt $(( started + seconds + 5 )) ]; do sleep 0.5; done
    kill "$stress" "$parec_pid" "$ref_rec" 2>/dev/null || true
    # the check answers 2 when a recording does not hold (anything else is a fault of the check itself)
    local result=0 ref=0 player=0
    "$py" "$here/check_under_load.py" reference "$work/ref.raw" "$work/signal.raw" || ref=$?
    "$py" "$here/check_under_load.py" player "$work/rec.raw" "$work/signal.raw" || player=$?
    if [ "$ref" -eq 2 ]; then
        result=3
    elif [ "$ref" -ne 0 ] || [ "$player" -ne 0 ]; then
        result=1
        [ "$player" -ne 0 ] && tail -n 20 "$work/app.log"
    fi
    quit_player
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    return "$result"
}

status=0
for attempt in 1 2 3; do
    echo "round $attempt: $workers stress-ng workers on $(nproc) cores"
    outcome=0
    round || outcome=$?
    [ "$outcome" -ne 3 ] && { [ "$outcome" -eq 0 ] || status=1; exit "$status"; }
    echo "the reference client did not hold either: the sound server fell behind, the round does not count"
    rm -f "$work/rec.raw" "$work/ref.raw"
done
echo "no round in which the sound server kept up"
exit 77
