#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture at the top of README.md: the main window during a crawl of
# the demo directory site, on a virtual display (Xvfb), taken with ImageMagick's import. The crawl is
# the scheduled search of a fresh data folder, set to start in the next minute; the picture is taken
# once the first companies are stored.
# Usage: scripts/screenshot.sh [--no-build] [OUTPUT.png]
# Builds the programs first unless --no-build is given. Debian packages: xvfb, xauth, imagemagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
build_first=1
if [ "${1:-}" = "--no-build" ]; then
    build_first=0
    shift
fi
out=${1:-$root/docs/screenshot.png}
bin=$build/bin
# The demo engines of the shipped databases fetch from this port.
port=8099
size=${SCREEN_SIZE:-1280x800}

if [ "$build_first" = 1 ]; then
    [ -f "$build/CMakeCache.txt" ] || "$root/scripts/setup.sh" "$build"
    cmake --build "$build" --target torvane torvane-cli torvane-demo-site shipped_databases
fi
for tool in Xvfb import sqlite3; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/packages.txt)" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
data=$tmp/data
cli() { "$bin/torvane-cli" --data-dir "$data" "$@"; }

cli init >/dev/null
sed -i "s#^ProbeUrls=.*#ProbeUrls=http://127.0.0.1:$port/#" "$data/deployment.ini"
region=$(sqlite3 "$data/main.jdb" "SELECT id FROM dqb WHERE name='示例'")
engines=$(sqlite3 "$data/main.jdb" "SELECT group_concat(id, ',') FROM engine WHERE dq=$region")
# Far enough ahead that the window is up when the minute begins.
if [ "$(date +%S)" -lt 40 ]; then start=$(date -d '+1 minute' +%H:%M); else start=$(date -d '+2 minutes' +%H:%M); fi
cli settings set AutoGJTX 0
cli settings set ShowHint 0
cli settings set TeskEngineId "$engines"
cli settings set TeskAutoZone ",1,2,3,4,5,6,7,"
cli settings set TeskStartTime "$start"
cli settings set TeskAuto 1

"$bin/torvane-demo-site" --port "$port" --latency-ms 1000 >"$tmp/site.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    cli fetch "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.1
done
cli fetch "http://127.0.0.1:$port/" >/dev/null || { echo "screenshot: the demo site did not start on port $port" >&2; cat "$tmp/site.log" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "screenshot: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")

echo "screenshot: the scheduled crawl starts at $start"
TORVANE_HOME=$data QTWEBENGINE_DISABLE_SANDBOX=1 LANG=zh_CN.UTF-8 "$bin/torvane" >"$tmp/torvane.log" 2>&1 &
torvane=$!
pids+=("$torvane")
# Wait for the crawl to be well under way, not finished.
stored=0
for _ in $(seq 360); do
    kill -0 "$torvane" 2>/dev/null || { echo "screenshot: torvane ended" >&2; cat "$tmp/torvane.log" >&2; exit 1; }
    stored=$(sqlite3 "$data/cominfo.jdb" "SELECT count(*) FROM cominfo" 2>/dev/null || echo 0)
    [ "$stored" -ge 30 ] && break
    sleep 0.5
done
[ "$stored" -ge 30 ] || { echo "screenshot: the crawl did not start" >&2; cat "$tmp/torvane.log" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$out")"
import -window root "$out.tmp.png"
mv "$out.tmp.png" "$out"
echo "screenshot: $out ($stored companies stored when taken)"
