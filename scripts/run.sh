#!/usr/bin/env bash
# The suite's main job: build, prepare a demo data folder, start the demo directory site and work on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" "$build"
bin=$build/bin
data=${TORVANE_HOME:-$build/demo-data}

"$bin/torvane-cli" --data-dir "$data" init
port=${DEMO_PORT:-8099}
"$bin/torvane-demo-site" --port "$port" &
site=$!
trap 'kill $site 2>/dev/null || true; wait $site 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    "$bin/torvane-cli" --data-dir "$data" fetch "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.1
done

echo "== The demo directory site's home page (http://127.0.0.1:$port/):"
"$bin/torvane-cli" --data-dir "$data" fetch "http://127.0.0.1:$port/" | sed -e 's/<[^>]*>//g' | grep -v '^\s*$' | head -n 20
echo
echo "Data folder: $data"
