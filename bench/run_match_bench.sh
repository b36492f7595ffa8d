#!/usr/bin/env bash
# Runs the company-page benchmark in C++ (match_bench) and in Python (match_bench.py) on the same page
# and templates, one core each, and prints both figures and their ratio.
# Usage: bench/run_match_bench.sh [BUILD_DIR]   (default: build; the build directory must be configured)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

if ! log=$(cmake --build "$build" --target match_bench 2>&1); then
    echo "$log" >&2
    exit 1
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)

json=$("${pin[@]}" "$build/bin/match_bench" --benchmark_filter='^BM_CompanyPage$' --benchmark_min_time=3 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null)
ours=$(python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
print("%.1f" % next(r["pages"] for r in runs if r.get("aggregate_name") == "median"))' <<<"$json")
theirs=$("${pin[@]}" python3 "$root/bench/match_bench.py" --seconds 5 | awk '{print $1}')

echo "C++ (GetMatch):    $ours pages/s"
echo "Python (re, find): $theirs pages/s"
python3 -c "print('ratio:             %.1f x' % ($ours / $theirs))"
