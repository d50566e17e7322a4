#!/usr/bin/env bash
# The sound-under-load run for 5 minutes instead of CI's 30 s, by hand and never in CI: "tavelin" plays a 300 s sweep
# into a PulseAudio null sink while stress-ng keeps twice as many workers busy as there are cores, beside paplay with
# a 500 ms buffer; the check prints each recording's silent runs of 5 ms or more and its correlation with the file.
#   bash Tools/SoundUnderLoad/five_minutes.sh build/tavelin
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
TAVELIN_LOAD_SECONDS="${TAVELIN_LOAD_SECONDS:-300}" exec bash "$root/Tests/AppSmoke/sound_under_load.sh" "$1"
