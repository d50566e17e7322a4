#!/usr/bin/env bash
# The beat-on-screen check, by hand and never in CI: how far the beat shown by the scene lies from the beat heard.
# On a display of its own with openbox and a PulseAudio null sink, in a fresh home, "tavelin clicks.flac" plays a
# click track made here by sox (a 30 ms noise burst every PERIOD seconds) with a scene that lights up with the
# level ("waves": no trails, the whole picture brightens at once); parec records the null sink (the heard beats)
# while poll_region reads the brightness of the middle of the picture off the X screen about once a millisecond
# (the shown beat: the first frame a quarter of the way up to the flash), both on the monotonic clock. Prints per
# run the offset shown - heard over every beat (mean, spread); negative is a picture ahead of the sound. The player
# takes the analysis hop and the frame time it measures off the scenes' feed (feedDelayFrames), so the mean is near
# 0 and the spread is about the frame time's (a beat shows in the first frame drawn after it is due).
#   bash Tools/BeatOnScreen/beat_on_screen.sh build/tavelin [runs] [scene]
# A release build (scripts/run.sh's configuration) measures the program as users run it. BEAT_SECONDS (40) and
# BEAT_PERIOD (1.0) set the track; BEAT_KEEP=folder keeps the recordings, traces, per-beat tables and a screenshot
# of the window. The figures without the scenes' delay come from a build of a copy of the tree in which
# PlayerCore::changeListenerCallback hands the engine an output latency of 0.
set -euo pipefail
app="$(realpath "$1")"
runs="${2:-3}"
scene="${3:-waves}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$root/Tests/AppSmoke/real_player.sh"
on_own_display TAVELIN_BEAT_INNER "$0" "$@"
fresh_home
keep="${BEAT_KEEP:-}"
[ -n "$keep" ] && mkdir -p "$keep"

# the scene fixed, no first-run cards or name note over it, no scene change of its own, the title off the picture
printf '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true, "volume": 1.0, "normalise": 0, "window": "40 40 900 700", "scene": "%s", "autoScene": 0, "sceneNameToast": false, "titleOverScene": false}' \
    "$scene" > "$data/TAVELIN.settings.json"

seconds="${BEAT_SECONDS:-40}"
period="${BEAT_PERIOD:-1.0}"
# a 30 ms burst of noise with a quick fall, then quiet to the next beat; two seconds of quiet first
sox -n -r 48000 -c 2 -b 16 "$work/beat.wav" synth 0.03 whitenoise vol 0.8 fade q 0 0.03 0.025 \
    pad 0 "$(echo "$period - 0.03" | bc)"
sox -n -r 48000 -c 2 -b 16 "$work/lead.wav" trim 0 2
beats=$(echo "($seconds - 2) / $period" | bc)
sox "$work/beat.wav" "$work/beats.wav" repeat "$(( beats - 1 ))"
sox "$work/lead.wav" "$work/beats.wav" "$work/clicks.flac"
length=$(soxi -D "$work/clicks.flac")

cc -O2 -o "$work/poll_region" "$here/poll_region.c" -lX11 -lXext
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3

round() {
    local n="$1"
    start_sound_server beat
    # the smoke tests' recorder (rec.raw) is not stamped: ours asks for 5 ms pieces, so that the sink plays in
    # short blocks and each piece arrives close to when it is heard
    rm -f "$work/heard.pipe" && mkfifo "$work/heard.pipe"
    "$py" "$here/beat_on_screen.py" record "$work/heard.raw" "$work/heard.stamps" < "$work/heard.pipe" &
    local recorder=$!
    parec --latency-msec=5 -d beat.monitor --format=s16le --rate=48000 --channels=2 --raw > "$work/heard.pipe" &
    local capture=$!
    pids+=($recorder $capture)
    start_player "$work/clicks.flac"
    local title
    title="$(title_becomes "clicks | TAVELIN" 40)" || {
        echo "the track did not start: [$title]"; tail -n 20 "$work/app.log" "$work/pulse.log"; return 1
    }
    local started
    started=$(date +%s.%N)
    # the middle of the window's picture, clear of the bands above and below it
    eval "$(xdotool getwindowgeometry --shell "$win")"
    local rx=$(( X + WIDTH * 3 / 10 )) ry=$(( Y + HEIGHT * 25 / 100 )) rw=$(( WIDTH * 4 / 10 )) rh=$(( HEIGHT * 3 / 10 ))
    "$work/poll_region" "$rx" "$ry" "$rw" "$rh" > "$work/trace" 2>"$work/poll.log" &
    local poller=$!
    pids+=($poller)
    sleep 5
    pactl list sinks 2>/dev/null | grep -E "^\s+Latency" | sed 's/^\s*/sink: /' || true
    # the sink's block, which the recording's clock needs (beat_on_screen.py)
    local block
    block="$(pactl list sinks 2>/dev/null | sed -n 's/.*configured \([0-9]*\) usec.*/\1/p' | head -n 1)"
    block="$(echo "scale=6; ${block:-0} / 1000000" | bc)"
    pactl list sink-inputs 2>/dev/null | grep -E "Latency" | sed 's/^\s*/player stream: /' || true
    if [ -n "$keep" ]; then
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$keep/window$n.png" 2>/dev/null || true
    fi
    while [ "$(echo "$(date +%s.%N) < $started + $length + 1" | bc)" = 1 ]; do sleep 0.5; done
    kill "$poller" "$capture" 2>/dev/null || true
    wait "$poller" "$recorder" 2>/dev/null || true
    quit_player
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    "$py" "$here/beat_on_screen.py" analyse "$work/heard.raw" "$work/heard.stamps" "$work/trace" "$period" \
        --csv "$work/beats$n.csv" --sink-block "$block" || true
    if [ -n "$keep" ]; then
        cp "$work/beats$n.csv" "$keep/"
        cp "$work/trace" "$keep/trace$n"
        cp "$work/heard.stamps" "$keep/heard$n.stamps"
        cp "$work/heard.raw" "$keep/heard$n.raw"
    fi
    rm -f "$work/rec.raw" "$work/heard.raw" "$work/heard.stamps" "$work/trace"
}

status=0
echo "scene $scene, a beat every $period s for $length s, $runs runs; load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for n in $(seq 1 "$runs"); do
    echo "run $n"
    round "$n" || status=1
done
exit "$status"
