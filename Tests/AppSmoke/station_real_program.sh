#!/usr/bin/env bash
# The player itself with one station in "radioStations", served by station_server on the loopback address: the
# library side opens on the radio page by clicks, a double click on the station's row starts it, and the null
# sink's recording holds its 440 Hz tone. Pictures of the radio and podcasts pages stay in the given folder.
set -euo pipefail
app="$1"
server="$2"
shots="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real_player.sh"
export TAVELIN_RECORDING_DIR="$here"
on_own_display TAVELIN_STATION_INNER "$0" "$@"
mkdir -p "$shots"
fresh_home

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 -c:a libmp3lame -b:a 128k \
    -write_xing 0 -id3v2_version 0 "$work/tone.mp3"
"$server" "$work/tone.mp3" > "$work/link.txt" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/link.txt" ] && break; sleep 0.1; done
link="$(head -n 1 "$work/link.txt")"
[ -n "$link" ] || { echo "the station server did not start"; exit 1; }

python3 - "$data/TAVELIN.settings.json" "$link" <<'PY'
import json, sys
path, link = sys.argv[1], sys.argv[2]
settings = json.load(open(path))
settings.update({"playlistOpen": True, "radioStations": [{"name": "Loop FM", "url": link}]})
json.dump(settings, open(path, "w"))
PY
printf '{"version": 1, "panel": "library"}' > "$data/Session.json"

start_sound_server station
start_player
status=0

# the radio button of the library side, then the station's row (the window stands at 40 40, 900 x 700)
xdotool mousemove --sync 232 104 click 1
xdotool mousemove --sync 130 228 click --repeat 2 --delay 80 1

# the station's tone in the last second recorded, within 20 s
heard=0
for _ in $(seq 1 100); do
    if python3 - "$work/rec.raw" <<'PY'
import os, sys
sys.path.insert(0, os.environ["TAVELIN_RECORDING_DIR"])
from recording import RATE, goertzel, left_channel
left = left_channel(sys.argv[1])[-RATE:]
if len(left) < RATE:
    sys.exit(1)
windows = [[v / 32768.0 for v in left[i : i + 960]] for i in range(0, RATE - 960, 960)]
toned = sum(1 for w in windows if goertzel(w, 440) > 0.05 and goertzel(w, 440) > 4 * goertzel(w, 1000))
sys.exit(0 if toned >= 0.9 * len(windows) else 1)
PY
    then
        heard=1
        break
    fi
    sleep 0.2
done
import -window root "$shots/station_radio_page.png"
[ "$heard" = 1 ] || { echo "the recording does not hold the station's tone"; status=1; }

# the podcasts button; the side's picture changes once the page is drawn
side() { import -window root -crop 260x300+40+150 ppm:- 2>/dev/null | md5sum; }
before="$(side)"
xdotool mousemove --sync 192 104 click 1
for _ in $(seq 1 50); do [ "$(side)" != "$before" ] && break; sleep 0.1; done
import -window root "$shots/station_podcasts_page.png"

quit_player
[ "$status" = 0 ] && echo "the station played from the radio page"
exit "$status"
