#!/usr/bin/env bash
# The suite's main job: build, prepare a demo data folder, start the demo directory site and work on
# it. With a display the main window opens (select the region "示例" and press "开始搜索");
# without one, or with --headless, the "示例" category is crawled headless with live progress.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
headless=0
[ "${1:-}" = "--headless" ] && headless=1
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && headless=1

# Only the programs this job runs are built (scripts/test.sh builds the rest).
programs="torvane-cli torvane-demo-site"
[ "$headless" = 1 ] || programs="$programs torvane"
SETUP_TARGETS=$programs "$root/scripts/setup.sh" "$build"
bin=$build/bin
data=${TORVANE_HOME:-$build/demo-data}
port=${DEMO_PORT:-8099}

"$bin/torvane-cli" --data-dir "$data" init
# The demo is for watching a crawl: no power action after it ends.
"$bin/torvane-cli" --data-dir "$data" settings set AutoGJTX 0
# The demo site stands in for the internet: the status bar's connectivity indicator probes it.
sed -i "s#^ProbeUrls=.*#ProbeUrls=http://127.0.0.1:$port/, http://localhost:$port/#" "$data/deployment.ini"
"$bin/torvane-demo-site" --port "$port" --latency-ms "${DEMO_LATENCY_MS:-20}" &
site=$!
trap 'kill $site 2>/dev/null || true; wait $site 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    "$bin/torvane-cli" --data-dir "$data" fetch "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.1
done

if [ "$headless" = 1 ]; then
    region=$(sqlite3 "$data/main.jdb" "SELECT id FROM dqb WHERE name='示例'")
    echo "== Crawling the category 示例 of the demo directory site (http://127.0.0.1:$port/)"
    "$bin/torvane-cli" --data-dir "$data" crawl --region "$region"
    echo
    "$bin/torvane-cli" --data-dir "$data" engines list --region "$region"
else
    echo "== Opening the main window on $data (demo directory site on http://127.0.0.1:$port/)"
    TORVANE_HOME="$data" "$bin/torvane"
fi
