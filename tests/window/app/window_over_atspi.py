"""The real program's window as Orca finds it over AT-SPI.

Run by window_over_atspi.sh inside a private session bus on a virtual X
display. Usage: window_over_atspi.py PROGRAM FLOPPY.img LAYOUT.dlf FOLDER
where LAYOUT.dlf holds a record whose file is not where it says but in
FOLDER.
"""

import os
import subprocess
import sys
import time

import pyatspi

program, floppy, layout, folder = sys.argv[1:5]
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


def window(name="Sectorsmith", showing=False):
    """The program's top-level accessible named `name` (or starting with
    it and a colon), shown on the screen when `showing`."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for child in app:
            if child is None or not (child.name == name or child.name.startswith(name + ":")):
                continue
            if not showing or child.getState().contains(pyatspi.STATE_SHOWING):
                return child
    return None


def x_window(name="^Sectorsmith$"):
    """The X window named `name`, or None; xdotool dies of the X error
    when a window goes away while it looks, and is asked again."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def press(*pressed):
    subprocess.run(["xdotool", "key", "--delay", "50", *pressed], check=True)


def focus_x(name, what):
    subprocess.run(["xdotool", "windowfocus", "--sync", wait_for(lambda: x_window(name), what)],
                   check=True)


def says_checkable(item):
    """Whether a screen reader is told that `item` can be ticked, ticked or
    not: by its role, or by the state a newer bridge gives."""
    return (item.getRole() in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_CHECK_MENU_ITEM)
            or item.getState().contains(pyatspi.STATE_CHECKABLE))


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

    # Each list by its own label alone, not by the frame around it too.
    combos = by_role(found, pyatspi.ROLE_COMBO_BOX)
    check(sorted(labels_of(c) for c in combos) == [["Cylinder:"], ["Head:"], ["Sector:"]],
          f"the lists are labelled {[labels_of(c) for c in combos]}")

    # Create's choices in the Image menu, none ticked yet, each a check box.
    bar = by_role(found, pyatspi.ROLE_MENU_BAR)[0]
    image = [m for m in bar if m is not None and m.name == "Image"][0]
    choices = [i for i in image[0] if i is not None and i.name.startswith(
        ("Full-size image", "Fresh image", "Keep the disk's parameter block"))]
    check(len(choices) == 3, f"the Image menu holds {[i.name for i in image[0]]}")
    for item in choices:
        check(not item.getState().contains(pyatspi.STATE_CHECKED), f"{item.name!r} is ticked")
        check(says_checkable(item),
              f"unticked, {item.name!r} is a {item.getRoleName()} that says no tick")
    plain = [i for i in image[0] if i is not None and i.name == "Create file!"]
    check(plain and plain[0].getRole() == pyatspi.ROLE_MENU_ITEM,
          "Create file! is not a plain menu item")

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
    # A free row reads as an occupied one does: number, offset, name (here
    # that it is free) and H, C, S.
    row = [cells.getAccessibleAt(1, c).name for c in range(cells.nColumns)]
    check(row == ["2", "512", "Free", "0", "0", "2"], f"free row 2 reads {row}")

    # The Filename heading tells what its tooltip does.
    heading = cells.getColumnHeader(2)
    check(heading is not None and heading.name == "Filename",
          f"the third heading is {heading and heading.name!r}")
    told = heading.description if heading is not None else ""
    check(told.startswith("2880 sectors free.\nLargest free run: 2880 sectors from H0 C0 S1")
          and "\nFATs: " in told, f"the Filename heading is described as {told!r}")

    # F3: the sector view, a window of its own with its name, which Escape
    # closes.
    focus_x("^Sectorsmith$", "the window again")
    press("F3")
    view = wait_for(lambda: window("Sector view", showing=True), "the sector view", 10)
    check(view.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG),
          f"the sector view is a {view.getRoleName()}")
    check(view.name.startswith("Sector view: row "), f"the sector view is named {view.name!r}")
    focus_x("^Sector view", "the sector view's X window")
    press("Escape")
    wait_for(lambda: window("Sector view", showing=True) is None, "Escape closing the sector view",
             10)
finally:
    shown.terminate()
    shown.wait(10)

# The list of files found for a layout's record, each with a tick box that
# says it is one, ticked or not.
shown = subprocess.Popen([program, layout], env=env)
try:
    focus_x("^Records not placed$", "the records not placed after Load")
    press("alt+f")
    focus_x("^Find the missing files in$", "the folder picker")
    subprocess.run(["xdotool", "type", "--delay", "10", folder], check=True)
    press("Return")
    found = wait_for(lambda: window("Find the missing files", showing=True), "the files found")
    tables = [t for t in controls(found, []) if t.getRole() == pyatspi.ROLE_TABLE]
    check(len(tables) == 1, f"the files found are in {len(tables)} tables")
    table = tables[0].queryTable()
    tick = table.getAccessibleAt(0, 0)
    check(tick.name == "boot.bin", f"the record's cell reads {tick.name!r}")
    check(tick.getState().contains(pyatspi.STATE_CHECKED), "the found file is not ticked")
    checkable_words = "Tick box: Space ticks or unticks it"
    check(says_checkable(tick) or tick.description == checkable_words,
          f"ticked, the record's cell is described as {tick.description!r}")
    # Unticked with a click on its tick.
    box = tick.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.height // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)
    wait_for(lambda: not table.getAccessibleAt(0, 0).getState().contains(pyatspi.STATE_CHECKED),
             "the tick taken off", 10)
    tick = table.getAccessibleAt(0, 0)
    check(says_checkable(tick) or tick.description == checkable_words,
          f"unticked, the record's cell is a {tick.getRoleName()} described as "
          f"{tick.description!r}")
finally:
    shown.terminate()
    shown.wait(10)

for failure in failures:
    print(failure, file=sys.stderr)
if failures:
    sys.exit(1)
print("every control named, the lists labelled by their own labels, the keys told, Create's "
      "choices check boxes, row 2 described and read whole, the heading described, the sector "
      "view a window, the tick boxes told, over AT-SPI")
