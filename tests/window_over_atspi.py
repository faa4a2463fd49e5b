"""The real program's window as Orca finds it over AT-SPI.

Run by window_over_atspi.sh inside a private session bus on a virtual X
display. Usage: window_over_atspi.py PROGRAM FLOPPY.img
"""

import os
import subprocess
import sys
import time

import pyatspi

program, floppy = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def wait_for(find, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    sys.exit("\n".join(failures + [f"{what} did not appear within {seconds} s"]))


def window():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == "Sectorsmith":
                return child
    return None


def x_window():
    """The X window named Sectorsmith, or None; xdotool dies of the X error
    when a window goes away while it looks, and is asked again."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Sectorsmith$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def controls(node, found):
    """Every accessible under `node`, without going into the map's cells."""
    for child in node:
        if child is None:
            continue
        found.append(child)
        if child.getRole() not in (pyatspi.ROLE_TREE, pyatspi.ROLE_COMBO_BOX):
            controls(child, found)
    return found


def by_role(found, role):
    return [c for c in found if c.getRole() == role]


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


# The registry first: a program that starts before it is not listed.
pyatspi.Registry.getDesktop(0).childCount
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
shown = subprocess.Popen([program], env=env)
try:
    frame = wait_for(window, "a window named Sectorsmith")
    found = wait_for(lambda: [c for c in controls(frame, []) if c.getRole() == pyatspi.ROLE_TREE]
                     and controls(frame, []), "the sector map")

    buttons = {b.name: b for b in by_role(found, pyatspi.ROLE_PUSH_BUTTON)}
    keys = {"Add": "Alt+A", "Remove": "Alt+R", "Load...": "Alt+L", "Save...": "Alt+S",
            "Create file!": "Alt+C"}
    for name, key in keys.items():
        check(name in buttons, f"no button named {name!r}: {sorted(buttons)}")
        if name in buttons:
            binding = buttons[name].queryAction().getKeyBinding(0)
            check(key in binding.split(";"), f"{name!r} tells the key {binding!r}, not {key}")
    for name in ("Choose the output image", "Choose the input file"):
        check(name in buttons, f"no picker named {name!r}: {sorted(buttons)}")
    check("..." not in buttons, "a button is still named '...'")

    combos = by_role(found, pyatspi.ROLE_COMBO_BOX)
    check(sorted(labels_of(c)[0] if labels_of(c) else "" for c in combos)
          == ["Cylinder:", "Head:", "Sector:"],
          f"the lists are labelled {[labels_of(c) for c in combos]}")

    texts = {t.name: t for t in by_role(found, pyatspi.ROLE_TEXT)}
    check(sorted(texts) == ["File to add to the image", "Output image file"],
          f"the text boxes are named {sorted(texts)}")
    bars = [b.name for b in by_role(found, pyatspi.ROLE_PROGRESS_BAR)]
    check(bars == ["Progress of Create"], f"the progress bar is named {bars}")

    table = by_role(found, pyatspi.ROLE_TREE)[0]
    check(table.name == "Sector map", f"the map is named {table.name!r}")
    cells = table.queryTable()
    check((cells.nRows, cells.nColumns) == (2880, 6),
          f"the map has {cells.nRows} x {cells.nColumns} cells")

    # The output named as the user names it: typed into its box.
    window_id = wait_for(x_window, "an X window named Sectorsmith")
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
    texts["Output image file"].queryComponent().grabFocus()
    wait_for(lambda: texts["Output image file"].getState().contains(pyatspi.STATE_FOCUSED),
             "the focus in the output box", 10)
    subprocess.run(["xdotool", "type", "--delay", "5", floppy], check=True)

    def row_2():
        said = cells.getAccessibleAt(1, 0).description
        return said or None

    said = wait_for(row_2, "a description of row 2", 10)
    check(said == "FAT 1 of the disk's file system", f"row 2 is described as {said!r}")
    check(cells.getAccessibleAt(1, 0).name == "2",
          f"row 2's first cell reads {cells.getAccessibleAt(1, 0).name!r}")
finally:
    shown.terminate()
    shown.wait(10)

for failure in failures:
    print(failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("every control named, the lists labelled, the keys told, row 2 described over AT-SPI")
