#!/usr/bin/env bash
# Builds the Debian package in the build folder, installs it with apt-get as a user would, checks that
# the installed programs answer --version and that "torvane-cli init" fills a fresh home's data folder,
# then removes the package again. Needs root (or sudo) and a finished build; CI runs it after the tests.
# Usage: scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-test: no configured build in $build" >&2; exit 1; }
if dpkg-query -W -f='${Status}' torvane 2>/dev/null | grep -q 'install ok installed'; then
    echo "package-test: a torvane package is installed already; remove it first" >&2
    exit 1
fi

(cd "$build" && rm -f torvane_*.deb && cpack -G DEB >cpack.log 2>&1) ||
    { cat "$build/cpack.log" >&2; echo "package-test: cpack failed" >&2; exit 1; }
deb=$(ls "$build"/torvane_"$version"_*.deb)
home=$(mktemp -d)
cleanup() {
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq torvane >/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

for program in torvane torvane-cli torvane-demo-site; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "/usr/bin/$program" --version)
    [ "$out" = "$program $version" ] || { echo "package-test: $program --version said '$out'" >&2; exit 1; }
done
env -u TORVANE_HOME -u TORVANE_SHARE_DIR HOME="$home" /usr/bin/torvane-cli init >/dev/null
[ -s "$home/.local/share/torvane/main.jdb" ] || { echo "package-test: init did not fill ~/.local/share/torvane" >&2; exit 1; }
man -w torvane-cli >/dev/null
[ -f /usr/share/applications/org.torvane.Torvane.desktop ]
echo "package-test: $(basename "$deb") installs with apt-get and works"
