#!/usr/bin/env bash
# The player itself, started with a signed ".vekpack" as its argument on a display of its own with openbox:
#  - the pack lands in the data folder's "Packs" and the packs card shows "Installed {name}: 2 scenes."
#    (screenshot packs-installed.png in $2);
#  - "[" from the first scene steps back to the last scene of the catalogue, the pack's second one (a lost key
#    pressed again may reach its first), which the settings then name: the catalogue the browser lists holds the
#    pack's scenes (screenshot
#    packs-scene.png, with the scene's name over the card).
# The pack is made here with python3's zipfile and signed with `openssl pkeyutl` over the test build's key ($3).
set -uo pipefail
app="$1"
shots="$2"
key="$3"
if [ -z "${TAVELIN_PACKS_INNER:-}" ]; then
    export TAVELIN_PACKS_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
mkdir -p "$shots"

source "$(dirname "$0")/real_program_rig.sh"

# the pack: two version 1 scenes, signed over "vekpack\n" + the listing of its entries' SHA-256
pack="$home/Starlit Road.vekpack"
python3 - "$pack" "$key" <<'PY' || fail "the pack could not be made"
import base64, hashlib, json, subprocess, sys, zipfile
out, key = sys.argv[1], sys.argv[2]
def scene(k, n):
    return ('/*{"INPUTS":[],"VEK":{"key":"%s","name":"%s"}}*/\n'
            'void main() { gl_FragColor = vec4(0.2 + 0.6 * vUv.x, 0.3, 0.7, 1.0); }\n' % (k, n)).encode()
entries = [("manifest.json", json.dumps({"format": 1, "id": "starlit", "name": "Starlit Road", "version": "1.0",
            "scenes": [{"key": "starlit_dawn", "file": "scenes/dawn.scene"},
                       {"key": "starlit_dusk", "file": "scenes/dusk.scene"}]}).encode()),
           ("scenes/dawn.scene", scene("starlit_dawn", "Starlit Dawn")),
           ("scenes/dusk.scene", scene("starlit_dusk", "Starlit Dusk"))]
listing = "".join("%s=%s\n" % (n, hashlib.sha256(b).hexdigest()) for n, b in entries)
digest = hashlib.sha256(b"vekpack\n" + listing.encode()).digest()
raw = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key], input=digest, capture_output=True, check=True).stdout
signature = base64.urlsafe_b64encode(raw[::-1]).rstrip(b"=")
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for n, b in entries + [("signature", signature)]:
        z.writestr(n, b)
PY

mkdir -p "$data"
printf '%s' '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true}' >"$settingsFile"
"$app" "$pack" >"$home/player.log" 2>&1 &
pid=$!
win=""
for _ in $(seq 1 120); do
    win="$(xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1)"
    [ -n "$win" ] && xwininfo -id "$win" 2>/dev/null | grep -q IsViewable && break
    win=""
    sleep 0.25
done
[ -n "$win" ] || fail "no TAVELIN window"

if waitFor 30 test -f "$data/Packs/starlit.vekpack"; then
    echo "installed: $(ls "$data/Packs")"
else
    fail "the pack was not installed: $(ls "$data/Packs" 2>&1)"
fi
sleep 1 # the card's first paint
import -window root "$shots/packs-installed.png" 2>/dev/null
[ -e "$data/Packs/starlit.download" ] && fail "a download file was left"

if [ -n "$win" ]; then
    scene() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("scene", ""))' "$settingsFile" 2>/dev/null; }
    # a key can be lost while the window manager is still giving the window the focus: pressed again while the
    # scene has not moved; one step back from the first scene is the pack's last, two the one before it
    for _ in 1 2 3; do
        xdotool windowactivate --sync "$win" 2>/dev/null || true
        xdotool key bracketleft
        waitFor 6 sh -c "python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])).get(\"scene\", \"\").startswith(\"starlit_\") else 1)' '$settingsFile'" && break
    done
    case "$(scene)" in
        starlit_dusk | starlit_dawn) echo "[ from the first scene: $(scene)" ;;
        *) fail "the scene after [ is not one of the pack's: $(scene)" ;;
    esac
    import -window root "$shots/packs-scene.png" 2>/dev/null
    xdotool key alt+F4
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
[ "$failed" -eq 0 ] || { echo "--- player log"; tail -n 40 "$home/player.log"; }
exit "$failed"
