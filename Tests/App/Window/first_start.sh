#!/usr/bin/env bash
# A new user's first start (no settings file, no tray host, no XDG_RUNTIME_DIR) on a display of its own with
# openbox, in the orders a login can bring: the player before the window manager, and both at once. Every run
# the main window must be mapped and taken in by the window manager within 3 s of its creation, or of the window
# manager's being ready when that comes later (its own start is not the player's to hurry), with the close
# protocol set (so that a close through the window manager quits the player normally instead of killing it).
# The first run's screenshot goes to $2/first-start.png; Alt+F4 then ends that player with status 0.
# Runs: TAVELIN_FIRST_START_RUNS (default 2 per order); every time is printed.
set -uo pipefail
app="$1"
shots="$2"
runs="${TAVELIN_FIRST_START_RUNS:-2}"
limitMs="${TAVELIN_FIRST_START_LIMIT_MS:-3000}"
mkdir -p "$shots"

one() { # one <order> <app> <shot or empty>; prints "<order> <ms from start> <ms from window>"; status 1 on failure
    local order="$1" app="$2" shot="$3"
    local home pid wm="" start win="" created="" ready="" now status=0
    home="$(mktemp -d)"
    export HOME="$home"
    unset XDG_CONFIG_HOME XDG_RUNTIME_DIR
    ms() { echo $(( ($(date +%s%N) - start) / 1000000 )); }
    start=$(date +%s%N)
    if [ "$order" = together ]; then openbox >"$home/openbox.log" 2>&1 & wm=$!; fi
    "$app" >"$home/player.log" 2>&1 &
    pid=$!
    good() {
        xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable" || return 1
        xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Normal" || return 1
        xprop -id "$1" WM_PROTOCOLS 2>/dev/null | grep -q WM_DELETE_WINDOW
    }
    while :; do
        now=$(ms)
        [ -z "$win" ] && win="$(xdotool search --name '^TAVELIN$' 2>/dev/null | head -n 1)"
        if [ -n "$win" ]; then
            [ -z "$created" ] && created=$now
            if [ "$order" = late ] && [ -z "$wm" ]; then openbox >"$home/openbox.log" 2>&1 & wm=$!; fi
            good "$win" && break
            # the window manager is ready once it names its check window on the root
            if [ -z "$ready" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
                ready=$(ms)
                [ "$ready" -lt "$created" ] && ready=$created
            fi
            if [ -n "$ready" ] && [ $(( now - ready )) -gt "$limitMs" ]; then status=1; break; fi
            if [ $(( now - created )) -gt 60000 ]; then status=1; break; fi
        elif [ "$now" -gt 120000 ]; then
            status=1; break
        fi
        sleep 0.05
    done
    echo "$order start->shown $(ms) ms, window->shown $(( $(ms) - ${created:-0} )) ms," \
        "window manager ready->shown $(( $(ms) - ${ready:-0} )) ms"
    if [ "$status" -ne 0 ]; then
        echo "FAILED: the window was not shown (order $order)"
        [ -n "$win" ] && { xwininfo -id "$win" | grep -E "Map State|Width|Height"; xprop -id "$win" WM_STATE WM_PROTOCOLS; }
        # a window manager that ended cannot take the window in: that run says nothing of the player
        if [ -n "$wm" ] && ! kill -0 "$wm" 2>/dev/null; then
            echo "openbox ended during the run:"; cat "$home/openbox.log"
            status=3
        else
            echo "openbox still runs; its output:"; cat "$home/openbox.log" 2>/dev/null
        fi
    elif [ -n "$shot" ]; then
        # the screenshot once the window shows its bright logo and title on the dark background
        local painted=""
        for _ in $(seq 1 100); do
            import -window root "$shot" 2>/dev/null \
                && [ "$(convert "$shot" -colorspace Gray -format "%[fx:maxima > 0.5]" info:)" = 1 ] && { painted=1; break; }
            sleep 0.1
        done
        [ -n "$painted" ] || { echo "FAILED: the window showed nothing"; status=1; }
        local closed=""
        for _ in 1 2 3 4 5; do
            xdotool windowactivate --sync "$win" 2>/dev/null || true
            xdotool key alt+F4
            for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || { closed=1; break 2; }; sleep 0.25; done
        done
        if [ -z "$closed" ]; then echo "FAILED: Alt+F4 did not end the player"; status=1
        else
            local code=0; wait "$pid" || code=$?
            [ "$code" -eq 0 ] || { echo "FAILED: the player ended with status $code after Alt+F4"; status=1; }
            [ -f "$home/.config/HOLLOWMERESTANE/TAVELIN/TAVELIN.settings.json" ] \
                || { echo "FAILED: the player did not save its settings when closed"; status=1; }
        fi
    fi
    kill "$pid" $wm 2>/dev/null; wait "$pid" $wm 2>/dev/null
    rm -rf "$home"
    return "$status"
}

if [ -z "${TAVELIN_FIRST_START_INNER:-}" ]; then
    export TAVELIN_FIRST_START_INNER=1
    # run <order> <shot or empty>: one start on a display of its own; status 3 when openbox itself ended
    run() { xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$app" "$shots" "$1" "$2"; }
    failed=0
    for order in late together; do
        for i in $(seq 1 "$runs"); do
            shot=""
            [ "$i" -eq 1 ] && shot="$shots/first-start-$order.png"
            # each run on a display of its own: a fresh X server has no window-manager names yet
            code=0
            run "$order" "$shot" || code=$?
            if [ "$code" -eq 3 ]; then
                echo "the window manager ended: the run is made again"
                code=0
                run "$order" "$shot" || code=$?
            fi
            [ "$code" -eq 0 ] || failed=$((failed + 1))
        done
    done
    echo "$failed of $(( runs * 2 )) first starts failed"
    [ "$failed" -eq 0 ]
    exit
fi
one "$3" "$app" "${4:-}"
