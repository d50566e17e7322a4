#!/usr/bin/env bash
# The player plays two tagged files into a PulseAudio null sink of its own; the test quits it in the middle of the
# second, starts it again and expects that entry cued at the saved position and paused, with the window title
# "Title - Artist | TAVELIN". Runs on the display that with_window_manager.sh gives it.
set -euo pipefail
app="$1"
out="$2"
mkdir -p "$out"
home="$(mktemp -d)"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    pactl exit 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load="module-null-sink sink_name=tavelin_test" \
    --load="module-native-protocol-unix" --log-target=file:"$home/pulse.log" 2>/dev/null
for _ in $(seq 1 40); do pactl info >/dev/null 2>&1 && break; sleep 0.25; done

music="$home/music"
mkdir -p "$music"
sox -n -r 44100 -c 2 -b 16 "$music/first.flac" synth 2 sine 330 vol 0.2
sox -n -r 44100 -c 2 -b 16 "$music/second.flac" synth 120 sine 440 vol 0.2
metaflac --set-tag="TITLE=First Song" --set-tag="ARTIST=Some Artist" "$music/first.flac"
metaflac --set-tag="TITLE=Second Song" --set-tag="ARTIST=Other Artist" "$music/second.flac"
want="Second Song - Other Artist | TAVELIN"
data="$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN"

# the window whose title holds the second song, within the seconds given
findWindow() {
    local win=""
    for _ in $(seq 1 $(($1 * 2))); do
        win="$(xdotool search --name 'Second Song' 2>/dev/null | head -n 1 || true)"
        [ -n "$win" ] && { echo "$win"; return 0; }
        sleep 0.5
    done
    return 1
}

quit() {
    local win="$1"
    for _ in $(seq 1 5); do
        xdotool windowactivate --sync "$win" 2>/dev/null || true
        xdotool key alt+F4
        for _ in $(seq 1 12); do
            kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; return 0; }
            sleep 0.25
        done
    done
    echo "the player did not quit"
    return 1
}

sessionValue() {
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]])' \
        "$data/Session.json" "$1"
}

"$app" "$music/first.flac" "$music/second.flac" &
pid=$!
win="$(findWindow 60)" || { echo "the second entry never played"; exit 1; }
sleep 6
quit "$win"
index="$(sessionValue index)"
first="$(sessionValue position)"
echo "quit at entry $index, $first s"
[ "$index" = "1" ] || { echo "saved entry $index, not 1"; exit 1; }
python3 -c 'import sys; sys.exit(0 if 3.0 < float(sys.argv[1]) < 60.0 else 1)' "$first" \
    || { echo "saved position $first is not in the middle of the entry"; exit 1; }

"$app" &
pid=$!
win="$(findWindow 30)" || { echo "the restarted player does not show the second entry"; exit 1; }
sleep 3
name="$(xdotool getwindowname "$win")"
echo "window title after the restart: $name"
import -window root "$out/session_restart.png" 2>/dev/null || true
[ "$name" = "$want" ] || { echo "expected the title '$want'"; exit 1; }
quit "$win"
second="$(sessionValue position)"
echo "after three seconds cued: $second s"
# paused: the position did not move while the player stood
python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 0.05 else 1)' "$first" "$second" \
    || { echo "the cued entry moved from $first to $second s"; exit 1; }
[ "$(sessionValue index)" = "1" ] || { echo "the restarted player lost the entry"; exit 1; }
echo "resumed entry 1 at $second s, paused"
