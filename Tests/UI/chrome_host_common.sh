# What the chrome_host scripts share, sourced after they set $host: the waits, failing with the host's log, the
# host's window and its geometry, and starting the host at a size. Each script runs inside with_window_manager.sh
# (a display of its own with openbox) and waits by polling.
source "$(dirname "${BASH_SOURCE[0]}")/../App/Window/display_waits.sh"
# one thread per ImageMagick command: its OpenMP threads only contend with the host on a 2-core machine for
# pictures this small
export MAGICK_THREAD_LIMIT=1
# windowShot <file>: the host's window alone; as the root's crop at the window's place, at a fraction of a whole
# screen's cost
windowShot() { import -window "$win" "$1"; }

# to stderr as well, so that a failure inside a command substitution still shows
fail() { { echo "FAILED: $1"; [ -f "${log:-}" ] && sed 's/^/  host: /' "$log"; } | tee /dev/stderr; exit 1; }
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT

hostWindow() { xdotool search --onlyvisible --name '^chrome_host$' 2>/dev/null | head -n 1; }
shown() { [ -n "$(hostWindow)" ]; }
# geometry <window>: "x y w h" on the screen
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}
logHas() { grep -q -- "$1" "$log"; }
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=""; }

# startHost <log> <component> <skin> <w>x<h> [options...]: the host up, sized and active; $win its window and
# wx wy ww wh its content. On a busy machine the window manager now and then leaves a new window at its first
# 128 x 128: the host is then started once more.
startHost() {
    launchHost "$@" || { stop; launchHost "$@"; } || fail "the chrome_host window did not reach $4 ($(geometry "$win"))"
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    waitFor 10 hostActive || true
    waitFor 10 hostSettled || fail "the chrome_host window did not stay at $4 ($(geometry "$win"))"
    read -r wx wy ww wh < <(geometry "$win")
}
hostActive() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ]; }
# the window manager has stopped moving and sizing the window: two looks a tenth of a second apart agree
hostSettled() {
    local first
    first="$(geometry "$win")"
    sleep 0.1
    [ "$(geometry "$win")" = "$first" ]
}
launchHost() {
    local component="$2" skin="$3" size="$4"
    log="$1"
    shift 4
    "$host" --component "$component" --skin "$skin" --size "$size" "$@" >"$log" 2>&1 &
    pid=$!
    waitFor 30 shown || fail "no chrome_host window for $component in $skin"
    waitFor 10 logHas "^ready $component $skin " || fail "chrome_host did not report ready"
    # the window manager may map it small at first and size it a moment later; ask for the window again each
    # time, since a first visible window of that name can be replaced by the one the manager frames
    sized() { win="$(hostWindow)"; [ -n "$win" ] && [ "$(geometry "$win" | awk '{ print $3 "x" $4 }')" = "$size" ]; }
    waitFor 15 sized
}
