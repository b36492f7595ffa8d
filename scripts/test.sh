#!/usr/bin/env bash
# Sets up the machine, builds, checks the sources and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" "$build"
"$root/scripts/check-format.sh"
"$root/scripts/check-layers.py"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
