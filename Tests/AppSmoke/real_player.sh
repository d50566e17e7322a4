# What the real-player tests share, sourced by them after `set -euo pipefail`: a display of their own with
# openbox, a fresh home with a new user's settings, a PulseAudio server of their own whose null sink parec
# records, and the player started on files with its window found.

# runs the calling script again under its own X server (once: the variable marks the inner run)
on_own_display() {
    local mark="$1"
    shift
    if [ -z "${!mark:-}" ]; then
        export "$mark"=1
        exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$@"
    fi
}

# $work (removed on exit), $pids (killed on exit), a fresh home and $data, the player's data folder
fresh_home() {
    work="$(mktemp -d)"
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    data="$XDG_CONFIG_HOME/HOLLOWMERESTANE/TAVELIN"
    mkdir -p "$data" && chmod 700 "$data"
    # a new user's settings, except that the first-run cards stay closed (they would cover the scene), the volume
    # is full and no loudness gain applies, so a recording shows the files' own level; the window has a known place
    printf '{"version": 1, "scenesNoticeShown": true, "quickStartSeen": true, "volume": 1.0, "normalise": 0, "window": "40 40 900 700"}' \
        > "$data/TAVELIN.settings.json"
}

# the sound server of this run only, with a null sink of the given name as its default; parec records the sink's
# monitor to $work/rec.raw ($parec_pid)
start_sound_server() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-level=error \
        -L "module-native-protocol-unix" -L "module-null-sink sink_name=$1 rate=48000 channels=2" \
        >"$work/pulse.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.2; done
    pactl set-default-sink "$1"
    parec --latency-msec=20 -d "$1.monitor" --format=s16le --rate=48000 --channels=2 --raw > "$work/rec.raw" &
    parec_pid=$!
    pids+=($parec_pid)
}

# openbox, then "$app" on the given files ($app_pid, its output in $work/app.log) and its window ($win)
start_player() {
    openbox >/dev/null 2>&1 &
    pids+=($!)
    # the window manager runs once it names its check window on the root window
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=($app_pid)
    win=""
    for _ in $(seq 1 80); do
        win="$(xdotool search --name 'TAVELIN$' 2>/dev/null | head -n 1 || true)"
        [ -n "$win" ] && break
        sleep 0.25
    done
    [ -n "$win" ] || { echo "no TAVELIN window appeared"; tail -n 20 "$work/app.log"; exit 1; }
}

# waits up to the given seconds for a window title that ends in the given text; prints the title
title_becomes() {
    local end=$(( $(date +%s) + $2 )) t=""
    while [ "$(date +%s)" -le "$end" ]; do
        t="$(xdotool getwindowname "$win" 2>/dev/null || true)"
        [[ "$t" == *"$1" ]] && { echo "$t"; return 0; }
        sleep 0.1
    done
    echo "$t"
    return 1
}

# closes the window as a user does; sets status to 1 when the player is still running 15 s later
quit_player() {
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key alt+F4
    for _ in $(seq 1 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.25; done
    if kill -0 "$app_pid" 2>/dev/null; then echo "the player did not quit"; status=1; fi
}

# the menus open now: our shown windows other than the main one that are taller than a tooltip
open_menus() {
    local w h n=0
    for w in $(xdotool search --onlyvisible --class '^TAVELIN$' 2>/dev/null || true); do
        [ "$w" = "$win" ] && continue
        h="$(xwininfo -id "$w" 2>/dev/null | awk '/Height:/ { print $2 }')"
        [ "${h:-0}" -ge 60 ] && n=$(( n + 1 ))
    done
    echo "$n"
}

# waits up to the given seconds until the given number of menus is open
menus_become() {
    local end=$(( $(date +%s) + $2 ))
    until [ "$(open_menus)" = "$1" ]; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.05
    done
}
