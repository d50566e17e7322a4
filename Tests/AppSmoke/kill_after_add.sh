#!/usr/bin/env bash
# The queue file and the session record agree after a kill: the player plays three files, a second start hands it
# a fourth, and 200 ms after that start ended the player is killed with SIGKILL. The session left must name an
# entry of the queue file; "tavelin" with no arguments then cues that entry (its title in the window) and, quit
# cleanly, keeps the entry and a position within the file.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real_player.sh"
on_own_display TAVELIN_KILL_INNER "$0" "$@"
fresh_home

for n in 1 2 3 4; do sox -n -r 48000 -c 2 -b 16 "$work/q$n.flac" synth 20 sine $(( 200 + 110 * n )) vol 0.3; done
start_sound_server kill

# the queue and the session as the files on disk hold them: "index path position entries", or why they do not agree
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
saved() {
    "$py" - "$data" <<'EOF'
import json, os, sys
data = sys.argv[1]
try:
    session = json.load(open(os.path.join(data, "Session.json"), encoding="utf-8"))
    lines = open(os.path.join(data, "Queue.m3u8"), encoding="utf-8").read().splitlines()
except (OSError, ValueError) as e:
    print("unreadable:", e)
    sys.exit(1)
queue = [l for l in lines if l and not l.startswith("#")]
index, path = session.get("index", -1), session.get("path", "")
if not 0 <= index < len(queue) or queue[index] != path:
    print("the session names entry %d (%s), the queue file lists %d: %s" % (index, path, len(queue), queue))
    sys.exit(1)
print(index, path, session.get("position", 0.0), len(queue))
EOF
}

status=0
start_player "$work/q1.flac" "$work/q2.flac" "$work/q3.flac"
title_becomes "q1 | TAVELIN" 40 >/dev/null || { echo "q1 did not start"; exit 1; }
# the three entries are saved before the fourth comes
for _ in $(seq 1 100); do saved >/dev/null 2>&1 && break; sleep 0.1; done
echo "before the fourth: $(saved)"

"$app" "$work/q4.flac" >"$work/second.log" 2>&1 || { echo "the second start failed"; cat "$work/second.log"; exit 1; }
sleep 0.2
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
left="$(saved)" || { echo "after the kill: $left"; exit 1; }
echo "after the kill: $left"
read -r index path _ <<<"$left"

start_player
cued="$(basename "${path%.*}") | TAVELIN"
title="$(title_becomes "$cued" 30)" || { echo "the start without arguments shows [$title], not [$cued]"; status=1; }
quit_player
wait "$app_pid" 2>/dev/null || true
kept="$(saved)" || { echo "after a clean quit: $kept"; exit 1; }
echo "after a clean quit: $kept"
read -r index2 path2 position2 _ <<<"$kept"
[ "$index2" = "$index" ] && [ "$path2" = "$path" ] || { echo "the clean quit moved the entry"; status=1; }
"$py" -c 'import sys; sys.exit(0 if 0.0 <= float(sys.argv[1]) <= 20.0 else 1)' "$position2" \
    || { echo "position $position2 lies outside the 20 s file"; status=1; }
[ "$status" -eq 0 ] || tail -n 20 "$work/app.log"
exit "$status"
