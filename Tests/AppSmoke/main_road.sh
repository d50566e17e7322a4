#!/usr/bin/env bash
# The player's main road on a display of its own with openbox and a PulseAudio null sink, in a fresh home:
# "tavelin a.flac b.flac" plays 1 kHz for 5 s and then 440 Hz for 3 s, a second start naming c.flac appends and
# plays it, and the play button pauses. parec records the sink's monitor; check_recording.py judges the tones.
# Screenshots stay in the folder given as the second argument.
set -euo pipefail
app="$1"
shots="$2"
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${TAVELIN_ROAD_INNER:-}" ]; then
    export TAVELIN_ROAD_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
mkdir -p "$shots"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN"
mkdir -p "$data" && chmod 700 "$data"
# a new user's settings, except that the first-run cards stay closed (they would cover the scene), the volume is
# full and no loudness gain applies, so the recording shows the files' own level; the window has a known place
printf '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true, "volume": 1.0, "normalise": 0, "window": "40 40 900 700"}' \
    > "$data/TAVELIN.settings.json"

sox -n -r 48000 -c 2 -b 16 "$work/a.flac" synth 5 sine 1000 vol 0.5
sox -n -r 48000 -c 2 -b 16 "$work/b.flac" synth 3 sine 440 vol 0.5
sox -n -r 48000 -c 2 -b 16 "$work/c.flac" synth 6 sine 660 vol 0.5

# the sound server of this run only, with the null sink as its default
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-level=error \
    -L "module-native-protocol-unix" -L "module-null-sink sink_name=road rate=48000 channels=2" \
    >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
pactl set-default-sink road
parec --latency-msec=20 -d road.monitor --format=s16le --rate=48000 --channels=2 --raw > "$work/rec.raw" &
pids+=($!)

openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$app" "$work/a.flac" "$work/b.flac" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
win=""
for _ in $(seq 1 80); do
    win="$(xdotool search --name 'TAVELIN$' 2>/dev/null | head -n 1 || true)"
    [ -n "$win" ] && break
    sleep 0.25
done
[ -n "$win" ] || { echo "no TAVELIN window appeared"; cat "$work/app.log" | tail -20; exit 1; }

# waits up to the given seconds for a window title that ends in the given text; prints the title
title_becomes() {
    local end=$(( $(date +%s) + $2 )) t=""
    while [ "$(date +%s)" -le "$end" ]; do
        t="$(xdotool getwindowname "$win" 2>/dev/null || true)"
        [[ "$t" == *"$1" ]] && { echo "$t"; return 0; }
        sleep 0.1
    done
    echo "$t"
    return 1
}
status=0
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
kill "${pids[1]}" 2>/dev/null || true # parec

echo "titles: [$title_a] [$title_b] [$title_c]"
if ! python3 "$here/check_recording.py" "$work/rec.raw"; then
    status=1
    # what the sound server saw of the player's stream, and what the player printed
    grep -E "Sample Spec|Latency|application.name" "$work/sink-inputs.txt" || true
    tail -n 20 "$work/app.log"
fi

xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 1 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$app_pid" 2>/dev/null; then echo "the player did not quit"; status=1; fi
if [ "$status" -ne 0 ]; then
    # the settings the player ran with, as it saved them
    tr ',' '\n' < "$data/TAVELIN.settings.json" | grep -E '"(volume|normalise|scenesNoticeShown|quickStartSeen)"' || true
fi
exit "$status"
