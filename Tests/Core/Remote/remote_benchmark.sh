#!/usr/bin/env bash
# The phone remote's answers under load, beside Python's http.server serving files of the same sizes in the same
# run: wrk with 4 connections for 10 s on "/api/state" and "/" (latency percentiles, requests per second).
# Not part of the test run. Installs nothing: wrk, curl and python3 come from scripts/packages.txt.
#
# Usage: remote_benchmark.sh <remote_host> (an optimised build, e.g. build-quick/Tests/Core/Remote/remote_host)
set -euo pipefail
host="${1:?usage: remote_benchmark.sh <remote_host>}"
token=0123456789abcdef0123456789abcdef
work="$(mktemp -d)"
coproc HOST { exec "$host" --token "$token"; }
python_pid=""
cleanup() {
    echo quit >&"${HOST[1]}" || true
    [ -n "$python_pid" ] && kill "$python_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

read -r ready port <&"${HOST[0]}"
[ "$ready" = ready ] || { echo "remote_host did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"

# the same bytes from Python's server
curl -s -o "$work/index.html" "$base/?t=$token"
curl -s -o "$work/state.json" "$base/api/state?t=$token"
python_port=8790
(cd "$work" && exec python3 -m http.server "$python_port" --bind 127.0.0.1 >/dev/null 2>&1) &
python_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$python_port/state.json" && break; sleep 0.1; done

run() {
    echo "== $1 ($(stat -c %s "$2") bytes): $3"
    wrk -t 2 -c 4 -d 10s --latency "$3" | grep -E 'Latency|50%|75%|90%|99%|Requests/sec|Non-2xx|errors'
}
run "remote /api/state" "$work/state.json" "$base/api/state?t=$token"
run "http.server state.json" "$work/state.json" "http://127.0.0.1:$python_port/state.json"
run "remote /" "$work/index.html" "$base/?t=$token"
run "http.server index.html" "$work/index.html" "http://127.0.0.1:$python_port/index.html"
