#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each one for SECONDS over its seeds (fuzz/corpus/<name>/). Prints each
# target's executions. An input that breaks a target is kept as fuzz/findings/<name>/<kind>-<hash>
# (the replay test fuzz_replay_test runs it from then on) and the script exits non-zero.
# Targets run side by side, one per core (FUZZ_JOBS sets how many).
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVANE_FUZZ=ON -DTORVANE_TESTS=OFF \
        -DTORVANE_BENCH=OFF >/dev/null
fi
if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < <(cd "$root/fuzz" && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

# New inputs the fuzzer finds go to a working folder; the seeds in the repository stay as they are.
work=$build/fuzz-work
failed=()
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:suppressions=$root/fuzz/asan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One target on each core at once; each writes its report to build-fuzz/fuzz-work/<name>.log.
run_target() {
    local name=$1
    mkdir -p "$work/$name" "$root/fuzz/findings/$name"
    local status=0
    "$build/bin/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -report_slow_units=600 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$root/fuzz/findings/$name/" "$work/$name" "$root/fuzz/corpus/$name" \
        >"$work/$name.log" 2>&1 || status=$?
    rmdir "$root/fuzz/findings/$name" 2>/dev/null || true  # kept only when it holds a finding
    echo "$status" >"$work/$name.status"
}
jobs_at_once=${FUZZ_JOBS:-$(nproc)}
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do
        wait -n || true
    done
    run_target "$name" &
done
wait
for name in "${targets[@]}"; do
    log=$work/$name.log
    status=$(cat "$work/$name.status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ]; then
        failed+=("$name")
        echo "$name: FINDING after ${runs:-?} executions (exit $status); log: $log" >&2
        grep -E 'ERROR|check failed|runtime error|Test unit written' "$log" | head -n 5 >&2 || true
    else
        echo "$name: ${runs:-?} executions in ${seconds} s"
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (inputs under fuzz/findings/)" >&2
    exit 1
fi
echo "fuzz: ${#targets[@]} targets, no findings"
