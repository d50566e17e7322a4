# Shared by the window scripts (sourced): polling waits and what they wait for on the test's own display.

# waitFor <seconds> <command...>: polls the command until it succeeds or the time is up
# (the clock is read with printf's builtin %T: a date process on every poll costs CPU the window tests lack)
waitFor() {
    local now deadline
    printf -v deadline '%(%s)T' -1
    deadline=$(( deadline + $1 ))
    shift
    until "$@" >/dev/null 2>&1; do
        printf -v now '%(%s)T' -1
        [ "$now" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

windowManagerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
windowManagerRunsOrEnded() { windowManagerRuns || ! kill -0 "$1"; }

# startWindowManager <seconds> <log>: starts openbox ($wm is its pid, its output goes to the log) and waits until it
# runs. Now and then an openbox never comes up on a busy machine: one that ended or did not come up in time is shown
# with its output and started once more. Fails when the second does not come up either.
startWindowManager() {
    local seconds="$1" log="$2" try
    for try in 1 2; do
        openbox >"$log" 2>&1 &
        wm=$!
        waitFor "$seconds" windowManagerRunsOrEnded "$wm" || true
        if windowManagerRuns; then return 0; fi
        echo "openbox did not come up (start $try of 2); its output:"
        cat "$log"
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    done
    return 1
}
trayPanel() { xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }'; }
trayHostRuns() { [ -n "$(trayPanel)" ]; }
startTrayer() { trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 & }
trayHostGone() { ! trayHostRuns; }
