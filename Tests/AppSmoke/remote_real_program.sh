#!/usr/bin/env bash
# The player itself with the phone remote on, in a network namespace of its own (10.0.0.5 and 192.168.1.20 on its
# loopback device) and on a display of its own: curl gets the page with its texts from port 8765 with the code, and
# a POST of volume 0.3 reaches the saved settings within a few ticks.
set -euo pipefail
app="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ -z "${TAVELIN_REMOTE_INNER:-}" ]; then
    export TAVELIN_REMOTE_INNER=1
    exec sh "$here/../UI/Main/remote_namespace.sh" xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$app"
fi
home="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home"
folder="$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN"
mkdir -p "$folder"
chmod 700 "$folder"
code=0123456789abcdef0123456789abcdef
settings="$folder/TAVELIN.settings.json"
printf '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true, "updateAutoCheck": false, "crashAsk": false, "volume": 0.8, "phoneRemote": true, "phoneRemoteToken": "%s"}' \
    "$code" > "$settings"
"$app" &
pid=$!

base="http://192.168.1.20:8765"
page=""
for _ in $(seq 1 240); do
    page="$(curl -s --max-time 2 "$base/?t=$code" || true)"
    [ -n "$page" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the player ended early"; exit 1; }
    sleep 0.25
done
fail=0
case "$page" in
    *'"ru": {"Phone remote": '*) ;;
    *) echo "the page lacks its Russian texts"; fail=1 ;;
esac
case "$page" in
    *TAVELIN_STRINGS*) echo "the page still holds its marker"; fail=1 ;;
esac

answer="$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/api/cmd?t=$code&c=volume&v=0.3")"
[ "$answer" = 204 ] || { echo "the command was answered $answer"; fail=1; }
saved=0
for _ in $(seq 1 120); do
    if python3 -c 'import json, sys; sys.exit(0 if abs(json.load(open(sys.argv[1]))["volume"] - 0.3) < 1e-3 else 1)' \
        "$settings" 2>/dev/null; then
        saved=1
        break
    fi
    sleep 0.25
done
[ "$saved" = 1 ] || { echo "the volume did not reach the saved settings"; fail=1; }
[ "$fail" = 0 ] && echo "the phone reached the player"
exit "$fail"
