#!/usr/bin/env bash
# Sets up, builds an optimised player and starts it with any files or folders given.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${TAVELIN_BUILD_DIR:-$root/build}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build "$build" --target tavelin
args=()
for a in "$@"; do
    # relative names are made absolute: the player opens absolute paths only
    if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$build/tavelin" "${args[@]}"
fi
exec "$build/tavelin" "${args[@]}"
