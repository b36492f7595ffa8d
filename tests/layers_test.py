#!/usr/bin/env python3
"""The layer check (scripts/check-layers.py) on small trees: each planted include is refused with its
reason, and the includes the layers allow pass."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# file -> the headers it includes; every header named exists in the tree.
ALLOWED = {
    "shell/ui/mainwindow.cpp": ["records/ui/recordtable.h", "shell/schedule.h", "authoring/ui/editor.h"],
    "records/ui/recordtable.h": ["widgets/messagebox.h", "records/recordview.h", "store/store.h"],
    "export/ui/exportdialog.cpp": ["widgets/enginepicker.h", "export/exportfile.h"],
    "authoring/ui/editor.h": ["records/ui/recordtable.h", "authoring/wizard.h"],
    "cli/main.cpp": ["export/exportfile.h", "store/store.h"],
    "widgets/messagebox.h": [], "widgets/enginepicker.h": ["crawl/enginelist.h"],
    "records/recordview.h": ["store/store.h"], "store/store.h": ["util/text.h"], "util/text.h": [],
    "export/exportfile.h": [], "crawl/enginelist.h": [], "authoring/wizard.h": [], "shell/schedule.h": [],
}
PLANTED = [
    ("records/ui/favourites.cpp", "shell/ui/mainwindow.cpp", "of the main program"),
    ("export/ui/dialog.cpp", "shell/schedule.h", "of the main program"),
    ("records/ui/dialog.cpp", "authoring/ui/editor.h", "(windows of authoring)"),
    ("mail/ui/send.cpp", "records/ui/recordtable.h", "(windows of records)"),
    ("store/company.cpp", "crawl/enginelist.h", "(layer 2)"),
    ("records/query.cpp", "widgets/messagebox.h", "(layer 3)"),
    ("cli/cmd.cpp", "widgets/messagebox.h", "(layer 3)"),
]


def tree(root: pathlib.Path, files: dict):
    for name, includes in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{i}"\n' for i in includes), encoding="utf-8")


def run(root: pathlib.Path):
    return subprocess.run([sys.executable, CHECK, str(root)], capture_output=True, text=True)


failed = 0
passed = 0
with tempfile.TemporaryDirectory() as tmp:
    clean = pathlib.Path(tmp) / "clean"
    tree(clean, ALLOWED)
    r = run(clean)
    if r.returncode == 0:
        passed += 1
    else:
        failed += 1
        print("allowed includes refused:", r.stderr, file=sys.stderr)
    for i, (source, target, reason) in enumerate(PLANTED):
        root = pathlib.Path(tmp) / f"planted{i}"
        tree(root, dict(ALLOWED, **{source: [target]}))
        r = run(root)
        if r.returncode == 1 and f"{source} " in r.stderr and target in r.stderr and reason in r.stderr:
            passed += 1
        else:
            failed += 1
            print(f"{source} -> {target} not refused as {reason!r}: exit {r.returncode}, {r.stderr}",
                  file=sys.stderr)
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
