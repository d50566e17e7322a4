#!/usr/bin/env bash
# One start of the real player for the main road and the sleep fade, on a display of its own with openbox and a
# PulseAudio null sink, in a fresh home: the main road plays "tavelin a.flac b.flac" and a second start's file,
# then the sleep fade hands its own two files to the same player (main_road.sh and sleep_fade.sh hold the parts).
# Each part leaves its output and status in the verdict folder (main_road, sleep_fade); AppSmoke.MainRoad and
# AppSmoke.SleepFade report them. The window's close must end the player: both parts fail when it does not.
# Screenshots go to the folder given as the second argument.
set -euo pipefail
app="$1"
shots="$2"
verdicts="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real_player.sh"
on_own_display TAVELIN_REAL_PLAYER_INNER "$0" "$@"
mkdir -p "$shots" "$verdicts"
rm -f "$verdicts"/main_road.* "$verdicts"/sleep_fade.*
fresh_home
source "$here/main_road.sh"
source "$here/sleep_fade.sh"

# run_part <name>: runs <name>_part in a subshell (a part that gives up ends only itself), its output on the
# screen and in the verdict folder
run_part() {
    local code=0
    set +e
    ( set -e; "$1_part" ) 2>&1 | tee "$verdicts/$1.log"
    code=${PIPESTATUS[0]}
    set -e
    echo "$code" > "$verdicts/$1.status"
}

start_sound_server road
prepare_main_road
prepare_sleep_fade
start_player "$work/a.flac" "$work/b.flac"
run_part main_road
run_part sleep_fade

status=0
quit_player
if [ "$status" -ne 0 ]; then
    for part in main_road sleep_fade; do
        echo "the player did not quit" >> "$verdicts/$part.log"
        echo 1 > "$verdicts/$part.status"
    done
fi
