#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Layers (see src/CMakeLists.txt):
  0  util
  1  store, fetch
  2  crawl, records, authoring, export, import, mail, update
  3  widgets
  4  the programs and their windows: every */ui/ folder, shell, cli and the other program folders
torvane-cli (src/cli) is built over layers 0 to 2 only.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "src"
LAYERS = {
    "util": 0,
    "store": 1, "fetch": 1,
    "crawl": 2, "records": 2, "authoring": 2, "export": 2, "import": 2, "mail": 2, "update": 2,
    "widgets": 3,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative: pathlib.PurePosixPath) -> int:
    parts = relative.parts
    if "ui" in parts[1:-1]:
        return 4
    return LAYERS.get(parts[0], 4)


def main() -> int:
    problems = []
    files = sorted(p for p in ROOT.rglob("*") if p.suffix in (".cpp", ".h"))
    for path in files:
        rel = pathlib.PurePosixPath(path.relative_to(ROOT).as_posix())
        own = layer_of(rel)
        ceiling = 2 if rel.parts[0] == "cli" else own
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target_path = ROOT / target
            if not target_path.exists():
                continue  # a header beside the file, or outside src
            target_rel = pathlib.PurePosixPath(target)
            if target_rel.parts[0] == rel.parts[0] and layer_of(target_rel) <= own:
                continue
            if layer_of(target_rel) > ceiling:
                problems.append(f"{rel} (layer {own}) includes {target} (layer {layer_of(target_rel)})")
    for p in problems:
        print("check-layers:", p, file=sys.stderr)
    if problems:
        return 1
    print(f"check-layers: {len(files)} files, no include into a higher layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
