#!/usr/bin/env bash
# Runs a command on a display of its own with openbox, and a tray host when trayer is installed.
set -euo pipefail
if [ -z "${TAVELIN_WM_INNER:-}" ]; then
    export TAVELIN_WM_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
openbox >/dev/null 2>&1 &
wm=$!
tray=""
if command -v trayer >/dev/null; then
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 &
    tray=$!
fi
sleep 1
status=0
"$@" || status=$?
kill $wm $tray 2>/dev/null || true
exit "$status"
