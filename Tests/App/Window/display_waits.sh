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
trayPanel() { xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }'; }
trayHostRuns() { [ -n "$(trayPanel)" ]; }
startTrayer() { trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 >/dev/null 2>&1 & }
trayHostGone() { ! trayHostRuns; }
