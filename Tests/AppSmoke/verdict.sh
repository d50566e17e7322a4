#!/usr/bin/env bash
# Reports one part of the shared real-player run (real_player_run.sh): its output, and its status as this
# script's own.
set -euo pipefail
verdicts="$1"
part="$2"
if [ ! -f "$verdicts/$part.status" ]; then
    echo "the real-player run left no verdict for $part"
    cat "$verdicts/$part.log" 2>/dev/null || true
    exit 1
fi
cat "$verdicts/$part.log"
exit "$(cat "$verdicts/$part.status")"
