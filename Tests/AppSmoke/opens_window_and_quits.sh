#!/usr/bin/env bash
# Starts the player on a display of its own with openbox, waits for the "TAVELIN" window, closes it with
# Alt+F4 and expects the process to end by itself with status 0.
set -euo pipefail
app="$1"
if [ -z "${TAVELIN_SMOKE_INNER:-}" ]; then
    export TAVELIN_SMOKE_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$app"
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
openbox >/dev/null 2>&1 &
wm=$!
# the window manager runs once it names its check window on the root window
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
"$app" &
pid=$!
win=""
for _ in $(seq 1 60); do
    win="$(xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1 || true)"
    [ -n "$win" ] && break
    sleep 0.5
done
if [ -z "$win" ]; then
    echo "no TAVELIN window appeared"; kill "$pid" "$wm" 2>/dev/null || true; exit 1
fi
# the keys go through the server (XTEST), so the window manager sees a real Alt+F4; an event sent to the window
# alone would carry no real modifier state once the content holds the keyboard focus. A key that arrives while
# the window manager is still placing the window is lost, so it is sent again until the process ends.
for _ in $(seq 1 5); do
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key alt+F4
    for _ in $(seq 1 12); do
        kill -0 "$pid" 2>/dev/null || break 2
        sleep 0.25
    done
done
# a sanitizer build on a loaded machine can take many seconds to shut down once the window has gone
for _ in $(seq 1 180); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the player did not quit after its window was closed"; kill "$pid" "$wm" 2>/dev/null || true; exit 1
fi
status=0
wait "$pid" || status=$?
kill "$wm" 2>/dev/null || true
echo "player exited with status $status"
exit "$status"
