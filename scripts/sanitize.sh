#!/usr/bin/env bash
# Builds the command-line program, the demo site and core test programs with a sanitizer and runs
# those tests through CTest; any sanitizer report fails its test and so the run. The window tests
# stay out of these builds.
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/): every core test program
#   tsan  ThreadSanitizer (build-tsan/): the crawl, fetch, store and owner-thread tests
# Usage: scripts/sanitize.sh asan|tsan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: scripts/sanitize.sh asan|tsan}

mapfile -t programs < <(cd "$root/tests/core" && ls -- *_test.cpp | sed 's/\.cpp$//')
case "$kind" in
    asan)
        build=${ASAN_BUILD_DIR:-$root/build-asan}
        options=(-DTORVANE_ASAN=ON)
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        ;;
    tsan)
        build=${TSAN_BUILD_DIR:-$root/build-tsan}
        programs=(crawl_test fetch_test fetch_limits_test store_test ownercalls_test)
        options=(-DTORVANE_TSAN=ON "-DTORVANE_CORE_TESTS=$(IFS=';'; echo "${programs[*]}")")
        export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp second_deadlock_stack=1"
        ;;
    *)
        echo "usage: scripts/sanitize.sh asan|tsan" >&2
        exit 2
        ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DTORVANE_BENCH=OFF -DTORVANE_GUI_TESTS=OFF "${options[@]}" >/dev/null
cmake --build "$build" --target torvane-cli torvane-demo-site "${programs[@]}"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 1200
