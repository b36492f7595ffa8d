#!/usr/bin/env python3
"""Fails when a source file includes a header it may not.

Layers (see src/CMakeLists.txt):
  0  util
  1  store, fetch
  2  crawl, records, authoring, export, import, mail, update, reports
  3  widgets, and the shared window library: the ui/ folders of records, export, mail and reports
  4  the programs and their windows: shell with its ui/ folder, the authoring windows (authoring/ui),
     brevik (the query tool) with its ui/ folder, cli and the other program folders
torvane-cli (src/cli) is built over layers 0 to 2 only.

Besides the layers: a ui/ folder never includes the main program (src/shell/) unless it is the main
program's own, and never includes another ui/ folder of its own layer: what two windows share moves
down into the shared window library or into widgets.

And the core (layers 0 to 2) emits no window text: a signal whose arguments hold a string literal
with characters beyond ASCII (a Chinese caption, "共找到 [n] 条记录") is refused. The core emits codes
and counts; the windows word them.

Usage: check-layers.py [SRC]   (SRC: the source tree, src/ of this repository by default)
"""
import pathlib
import re
import sys

LAYERS = {
    "util": 0,
    "store": 1, "fetch": 1,
    "crawl": 2, "records": 2, "authoring": 2, "export": 2, "import": 2, "mail": 2, "update": 2, "reports": 2,
    "widgets": 3,
}
# Subsystems whose windows form the shared window library.
SHARED_UI = {"records", "export", "mail", "reports"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# An emit statement's arguments, and a string literal holding a character beyond ASCII.
EMIT = re.compile(r'\bemit\s+(\w+)\s*\((.*?)\)\s*;', re.S)
WINDOW_TEXT = re.compile(r'"(?:[^"\\\n]|\\.)*[^\x00-\x7f](?:[^"\\\n]|\\.)*"')


def ui_folder(relative: pathlib.PurePosixPath):
    """The subsystem whose ui/ folder holds the file, or None."""
    parts = relative.parts
    return parts[0] if "ui" in parts[1:-1] else None


def layer_of(relative: pathlib.PurePosixPath) -> int:
    owner = ui_folder(relative)
    if owner is not None:
        return 3 if owner in SHARED_UI else 4
    return LAYERS.get(relative.parts[0], 4)


def problems_in(root: pathlib.Path):
    problems = []
    files = sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".h"))
    for path in files:
        rel = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        own = layer_of(rel)
        ceiling = 2 if rel.parts[0] == "cli" else own
        own_ui = ui_folder(rel)
        text = path.read_text(encoding="utf-8")
        if own <= 2:
            for emitted in EMIT.finditer(text):
                if WINDOW_TEXT.search(emitted.group(2)):
                    line = text.count("\n", 0, emitted.start()) + 1
                    problems.append(f"{rel}:{line} (layer {own}) emits window text in {emitted.group(1)}")
        for target in INCLUDE.findall(text):
            if not (root / target).exists():
                continue  # a header beside the file, or outside src
            target_rel = pathlib.PurePosixPath(target)
            target_ui = ui_folder(target_rel)
            if own_ui is not None and own_ui != "shell" and target_rel.parts[0] == "shell":
                problems.append(f"{rel} (windows of {own_ui}) includes {target} of the main program")
                continue
            if (own_ui not in (None, "shell") and target_ui is not None and own_ui != target_ui
                    and layer_of(target_rel) >= own):
                problems.append(f"{rel} (windows of {own_ui}) includes {target} (windows of {target_ui})")
                continue
            if target_rel.parts[0] == rel.parts[0] and layer_of(target_rel) <= own:
                continue
            if layer_of(target_rel) > ceiling:
                problems.append(f"{rel} (layer {own}) includes {target} (layer {layer_of(target_rel)})")
    return files, problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "src"
    files, problems = problems_in(root)
    for p in problems:
        print("check-layers:", p, file=sys.stderr)
    if problems:
        return 1
    print(f"check-layers: {len(files)} files, no include it may not have")
    return 0


if __name__ == "__main__":
    sys.exit(main())
