#!/usr/bin/env python3
"""Fails when a file under app/ includes a file of a higher layer.

From the ground up: base; platform; l10n, food, training; store; assistant,
sync, onboarding, settings, update; kit; the pages (editor, views and every
*_view file wherever it stands); shell. A file may include its own layer and
the layers below. The server program (server/, beside app/) may include only
the logic layers it is allowed and no widgets, and nothing under app/
includes it.
Prints one line per offending include: file:line: what and why.
"""
import os
import re
import sys

LAYERS = {
    "base": 0,
    "platform": 1,
    "l10n": 2, "food": 2, "training": 2,
    "store": 3,
    "assistant": 4, "sync": 4, "onboarding": 4, "settings": 4, "update": 4,
    "kit": 5,
    "editor": 6, "views": 6,
    "shell": 7,
}
PAGE = 6
NAMES = {0: "base", 1: "platform", 2: "l10n/food/training", 3: "store",
         4: "assistant/sync/onboarding/settings/update", 5: "kit", 6: "pages", 7: "shell"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(rel):
    """Layer of a path relative to app/, or None for files outside the layers."""
    parts = rel.split("/")
    if len(parts) < 2 or parts[0] not in LAYERS:
        return None
    stem = os.path.splitext(parts[-1])[0]
    if stem.endswith("_view"):
        return max(PAGE, LAYERS[parts[0]])
    return LAYERS[parts[0]]


def check(app):
    faults = []
    for folder, _, files in os.walk(app):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, app).replace(os.sep, "/")
            own = layer_of(rel)
            if own is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        # Beside the file: same folder, same layer rules.
                        target = rel.rsplit("/", 1)[0] + "/" + target
                    other = layer_of(target)
                    if other is not None and other > own:
                        faults.append(f"{path}:{no}: includes {m.group(1)} ({NAMES[other]}) "
                                      f"from a {NAMES[own]} file")
    return faults


# The server program may use these layers of the app, never widgets; the app
# never includes the server.
SERVER_MAY_USE = {"base", "store", "sync", "assistant"}
WIDGETS = re.compile(r'^\s*#\s*include\s+<(QtWidgets/|QtSvgWidgets/|Q(Widget|Application|MainWindow|Dialog|Label|Layout|'
                     r'PushButton|LineEdit|TextEdit|ScrollArea|BoxLayout|HBoxLayout|VBoxLayout|GridLayout)\b)')


def source_lines(root):
    """(path, line number, line) of every C++ source under root."""
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for no, line in enumerate(f, 1):
                    yield path, no, line


def check_server(server, app):
    faults = []
    for path, no, line in source_lines(server):
        if WIDGETS.match(line):
            faults.append(f"{path}:{no}: the server includes a widget header")
            continue
        m = INCLUDE.match(line)
        if not m or "/" not in m.group(1):
            continue
        top = m.group(1).split("/")[0]
        if top in LAYERS and top not in SERVER_MAY_USE:
            faults.append(f"{path}:{no}: includes {m.group(1)} ({top}); the server may use only "
                          + ", ".join(sorted(SERVER_MAY_USE)))
    for path, no, line in source_lines(app):
        m = INCLUDE.match(line)
        if m and (m.group(1).startswith("server/") or m.group(1).startswith("server_")):
            faults.append(f"{path}:{no}: includes {m.group(1)}: the app never includes the server")
    return faults


def main():
    app = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app")
    if not os.path.isdir(app):
        print(f"layer check: no folder {app}")
        return 2
    faults = check(app)
    server = os.path.join(os.path.dirname(os.path.abspath(app)), "server")
    if os.path.isdir(server):
        faults += check_server(server, app)
    for f in faults:
        print(f)
    if faults:
        print(f"layer check: {len(faults)} include(s) reach a higher layer")
        return 1
    print("layer check: every include stays in its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
