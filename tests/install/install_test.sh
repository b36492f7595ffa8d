#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the whole tree elsewhere and checks that it still
# works from there: the files sit in their FHS places, every program answers --version with the
# project's version, "torvane-cli init" finds the shipped files beside its own folder, the default
# data folder lies in the user's home and never inside the prefix, and the desktop entries, the
# AppStream metainfo and the manual page pass their validators.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "install_test: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$tmp/staged" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
mv "$tmp/staged" "$tmp/moved"
prefix=$tmp/moved

for file in bin/torvane bin/torvane-cli bin/torvane-demo-site \
    share/torvane/main.jdb share/torvane/cominfo.jdb share/torvane/deployment.ini share/torvane/hint.txt \
    share/torvane/help/index.html \
    share/applications/org.torvane.Torvane.desktop share/metainfo/org.torvane.Torvane.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.torvane.Torvane.svg \
    share/icons/hicolor/16x16/apps/org.torvane.Torvane.png \
    share/icons/hicolor/48x48/apps/org.torvane.Torvane.png \
    share/icons/hicolor/256x256/apps/org.torvane.Torvane.png \
    share/man/man1/torvane-cli.1 share/bash-completion/completions/torvane-cli; do
    [ -s "$prefix/$file" ] || fail "$file is missing from the installed tree"
done
# The rendered icons have the size their folder names.
for size in 16 48 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/org.torvane.Torvane.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon is not ${size} pixels square"
done
# Nothing of the build tree travels: no test program, no benchmark, no build tool.
extra=$(find "$prefix/bin" -type f ! -name torvane ! -name torvane-cli ! -name torvane-demo-site \
    ! -name brevik ! -name morlet ! -name update ! -name torvane-update-server)
[ -z "$extra" ] || fail "unexpected programs installed: $extra"

for program in "$prefix"/bin/*; do
    name=$(basename "$program")
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) || fail "$name --version failed"
    [ "$out" = "$name $version" ] || fail "$name --version said '$out', not '$name $version'"
done

# Only the program's own location tells it where the shipped files are.
unset TORVANE_SHARE_DIR TORVANE_HOME
export HOME=$tmp/home
mkdir -p "$HOME"
"$prefix/bin/torvane-cli" --data-dir "$tmp/data" init >"$tmp/init.out" || fail "init from the moved tree failed"
for f in main.jdb cominfo.jdb deployment.ini hint.txt; do
    [ -s "$tmp/data/$f" ] || fail "init did not install $f"
done
"$prefix/bin/torvane-cli" --data-dir "$tmp/data" records count >/dev/null || fail "the installed data folder does not open"
"$prefix/bin/torvane-cli" init >/dev/null || fail "init into the default data folder failed"
[ -s "$HOME/.local/share/torvane/main.jdb" ] || fail "the default data folder is not ~/.local/share/torvane"
[ -z "$(find "$prefix" -name '*.jdb' -newer "$tmp/init.out" -o -name torvane.log)" ] ||
    fail "a program wrote into the installed tree"
TORVANE_HOME=$tmp/home2 "$prefix/bin/torvane-cli" init >/dev/null || fail "init into \$TORVANE_HOME failed"
[ -s "$tmp/home2/main.jdb" ] || fail "\$TORVANE_HOME is not the data folder"

desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop-file-validate refused a desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/org.torvane.Torvane.metainfo.xml" >"$tmp/appstream.log" ||
    { cat "$tmp/appstream.log" >&2; fail "appstreamcli refused the metainfo"; }
# The metainfo names the desktop entry it describes, and that entry starts an installed program.
grep -q '<launchable type="desktop-id">org.torvane.Torvane.desktop</launchable>' \
    "$prefix/share/metainfo/org.torvane.Torvane.metainfo.xml" || fail "the metainfo names another desktop entry"
for entry in "$prefix"/share/applications/*.desktop; do
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$prefix/bin/$exec_name" ] || fail "$(basename "$entry") starts $exec_name, which is not installed"
done
warnings=$(MANWIDTH=100 man --warnings -l "$prefix/share/man/man1/torvane-cli.1" 2>&1 >/dev/null) ||
    fail "man cannot show the manual page"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
echo "install_test: the installed tree works from $prefix"
