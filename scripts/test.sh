#!/usr/bin/env bash
# Sets up, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Extra arguments go to ctest (for example: -R Tags).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${TAVELIN_BUILD_DIR:-$root/build-tests}"
jobs="${TAVELIN_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # lets separate checkouts share compiled framework objects
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_SANITIZE=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:detect_container_overflow=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/Tests/Support/sanitizer.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/Tests/Support/ubsan.supp:${UBSAN_OPTIONS:-}"
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --output-on-failure --timeout 600 "$@"
