#!/usr/bin/env bash
# Sets up the machine, builds, checks the sources and runs every test through CTest (build/); then
# the core tests again under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), the crawl,
# fetch, store and owner-thread tests under ThreadSanitizer (build-tsan/) and every fuzz target for
# 60 seconds (build-fuzz/), the latter three only with TORVANE_GUARDS=1. Each step prints its time;
# the first failure ends the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

step() {
    local name=$1
    shift
    local start=$SECONDS
    echo "== $name"
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

tests() {
    "$root/scripts/setup.sh" "$build"
    "$root/scripts/check-format.sh"
    "$root/scripts/check-layers.py"
    (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
}

step "build and tests" tests
if [ "${TORVANE_GUARDS:-0}" = 1 ]; then
    step "AddressSanitizer + UndefinedBehaviorSanitizer" "$root/scripts/sanitize.sh" asan
    step "ThreadSanitizer" "$root/scripts/sanitize.sh" tsan
    step "fuzzing" "$root/scripts/fuzz.sh" 60
fi
