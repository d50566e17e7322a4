#!/usr/bin/env bash
# Sets up, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# --quick: builds without sanitizers (build-quick/) and runs only the quick_ tests: no window, no OpenGL, no real
# time. Other arguments go to ctest (for example: -R Tags).
set -euo pipefail
# the Debian tools this command installs come first: a version manager's python3 shim ahead of them costs about
# half a second a call, and the tests make their fixtures through python3
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=0
args=()
for a in "$@"; do
    if [ "$a" = "--quick" ]; then quick=1; else args+=("$a"); fi
done
bash "$root/scripts/setup.sh"
jobs="${TAVELIN_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # lets separate checkouts share compiled objects; the sanitizer build alone is about 4 GB of them
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
fi
if [ "$quick" = 1 ]; then
    build="${TAVELIN_BUILD_DIR:-$root/build-quick}"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_SANITIZE=OFF -DTAVELIN_TEST_SIGNING_KEY=ON "${launcher[@]}"
    cmake --build "$build" -j "$jobs" --target quick_tests
    cd "$build"
    [ ${#args[@]} -gt 0 ] && export TAVELIN_TEST_ALONE=1
    exec ctest -j "$jobs" --output-on-failure --timeout 120 -L '^quick_' "${args[@]}"
fi
build="${TAVELIN_BUILD_DIR:-$root/build-tests}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELIN_SANITIZE=ON -DTAVELIN_TEST_SIGNING_KEY=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:detect_container_overflow=0:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/Tests/Support/sanitizer.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/Tests/Support/ubsan.supp:${UBSAN_OPTIONS:-}"
cd "$build"
# a selection by name (-R, -E) must see every case under its own name, not the batches that share a process
[ ${#args[@]} -gt 0 ] && export TAVELIN_TEST_ALONE=1
# a fresh build folder starts from the committed test costs, so that ctest starts the longest tests first instead
# of leaving them for the end of the run
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/Tests/ctest-costs.txt" "$costs"
fi
xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --output-on-failure --timeout 600 "${args[@]}"
