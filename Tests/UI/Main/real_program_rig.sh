# Sourced by the real-program scripts once they run on their display: openbox, a fresh home, the failure count and
# a cleanup that ends the player ($pid) and the window manager. A script sets afterRun to a command of its own that
# the cleanup runs first.
source "$(dirname "${BASH_SOURCE[0]}")/../../App/Window/display_waits.sh"

home="$(mktemp -d)"
startWindowManager 30 "$home/openbox.log" || echo "openbox did not come up"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN"
settingsFile="$data/TAVELIN.settings.json"
pid=""
win=""
failed=0
afterRun=":"
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
cleanup() {
    $afterRun 2>/dev/null
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    kill "$wm" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
