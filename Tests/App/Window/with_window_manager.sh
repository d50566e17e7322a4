#!/usr/bin/env bash
# Runs a command on a display of its own (screen TAVELIN_XVFB_SCREEN, else 1920x1080x24) with openbox, and a tray
# host when trayer is installed; the command then finds TAVELIN_TRAY_HOST=1 in its environment. Waits by polling:
# the CI machine may be slow and busy.
set -euo pipefail
if [ -z "${TAVELIN_WM_INNER:-}" ]; then
    export TAVELIN_WM_INNER=1
    exec xvfb-run -a -s "-screen 0 ${TAVELIN_XVFB_SCREEN:-1920x1080x24}" bash "$0" "$@"
fi
source "$(dirname "$0")/display_waits.sh"

wmlog="$(mktemp)"
startWindowManager 30 "$wmlog" || echo "openbox did not come up; the window tests run without a window manager"
pids=("$wm")
if command -v trayer >/dev/null; then
    startTrayer
    pids+=($!)
    if waitFor 15 trayHostRuns; then export TAVELIN_TRAY_HOST=1; else echo "trayer did not come up"; fi
fi
status=0
"$@" || status=$?
kill "${pids[@]}" 2>/dev/null || true
rm -f "$wmlog"
exit "$status"
