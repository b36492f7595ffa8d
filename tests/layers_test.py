#!/usr/bin/env python3
"""The layer check (scripts/check-layers.py) on small trees: each planted include is refused with its
reason, and the includes the layers allow pass; so is a window text emitted by the core, while the
windows emit theirs and the core emits codes."""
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
# file -> its text: emits the layers allow (the windows' texts in windows, codes and ASCII in the core).
ALLOWED_EMITS = {
    "records/recordview.cpp": 'void V::f() {\n    emit statusChanged(Status::Counted, n);\n'
                              '    emit failed(QStringLiteral("cannot read"));\n}\n',
    "records/ui/pager.cpp": 'void P::f() {\n    emit statusText(QStringLiteral("共找到 [%1] 条记录").arg(n));\n}\n',
}
# Planted: a file of layers 0 to 2 whose emit carries a Chinese literal, the signal it names.
PLANTED_EMITS = [
    ("records/recordview.cpp", 'void V::f() {\n    emit statusText(QStringLiteral("共找到 [%1] 条记录").arg(n));\n}\n',
     "statusText"),
    ("crawl/search.cpp", 'void S::f() {\n    emit progress(n,\n                  QStringLiteral("正在搜索") + name);\n}\n',
     "progress"),
    ("store/store.cpp", 'void S::f() {\n    emit failed(file + QString::fromUtf8("：写入失败"));\n}\n', "failed"),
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
    emits = pathlib.Path(tmp) / "emits"
    tree(emits, ALLOWED)
    for name, text in ALLOWED_EMITS.items():
        (emits / name).parent.mkdir(parents=True, exist_ok=True)
        (emits / name).write_text(text, encoding="utf-8")
    r = run(emits)
    if r.returncode == 0:
        passed += 1
    else:
        failed += 1
        print("allowed emits refused:", r.stderr, file=sys.stderr)
    for i, (source, text, signal) in enumerate(PLANTED_EMITS):
        root = pathlib.Path(tmp) / f"emit{i}"
        tree(root, ALLOWED)
        (root / source).parent.mkdir(parents=True, exist_ok=True)
        (root / source).write_text(text, encoding="utf-8")
        r = run(root)
        if r.returncode == 1 and f"{source}:2 " in r.stderr and f"emits window text in {signal}" in r.stderr:
            passed += 1
        else:
            failed += 1
            print(f"{source}: the emit of {signal} not refused: exit {r.returncode}, {r.stderr}", file=sys.stderr)
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
