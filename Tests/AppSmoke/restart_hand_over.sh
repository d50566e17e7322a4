#!/usr/bin/env bash
# A second start after a restart: the player is started and quit, started again in the same runtime folder, and
# then "tavelin c.flac" must end with status 0 and the running player must play c.flac. A start whose command
# line reaches no running instance must not end with 0.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/real_player.sh"
on_own_display TAVELIN_RESTART_INNER "$0" "$@"
fresh_home

sox -n -r 48000 -c 2 -b 16 "$work/c.flac" synth 4 sine 660 vol 0.5
start_sound_server restart

status=0
start_player
quit_player
wait "$app_pid" || { echo "the first run ended with status $?"; status=1; }

start_player
started=$(date +%s%N)
second=0
"$app" "$work/c.flac" >"$work/second.log" 2>&1 || second=$?
ended=$(date +%s%N)
echo "second start: status $second after $(( (ended - started) / 1000000 )) ms"
[ "$second" -eq 0 ] || { echo "the second start failed:"; cat "$work/second.log"; status=1; }
title_c="$(title_becomes "c | TAVELIN" 30)" || { echo "c did not start: [$title_c]"; status=1; }
echo "playing $(( ($(date +%s%N) - ended) / 1000000 )) ms after the second start ended: [$title_c]"

quit_player
if [ "$status" -ne 0 ]; then
    tail -n 20 "$work/app.log"
    ls -la "$XDG_RUNTIME_DIR/tavelin" || true
fi
exit "$status"
