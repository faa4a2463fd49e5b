#!/usr/bin/env bash
# The sector view in the real program on a virtual X display: a layout of
# a boot file and a kernel over an older image is loaded from the command
# line, F3 opens the view on row 1, a click on map row 3 and then the map's
# own menu on row 5 (a right click, Down, Return) move it, and a last click
# brings it back to row 1, where it is photographed: the boot file's bytes
# beside the image's, the few that differ marked.
# Usage: sector_view_under_xvfb.sh PROGRAM [SCREENSHOT.png]
# Exits 77 (skipped) without xvfb-run, xdotool or ImageMagick.
set -euo pipefail
app=$1
shot=${2:-}

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 77 xvfb-run xdotool import identify python3
on_xvfb 1920x1100
[[ -n $shot ]] || shot=$work/sector-view.png

# boot.bin (a jump, an OEM name, text, 55 AA) at row 1 and kernel.bin at
# row 3, over an image of three sectors: an older boot sector of another
# name and text, and 'E's.
python3 - "$work" <<'PYTHON'
import struct, sys
work = sys.argv[1]
def sector(oem, text):
    boot = b"\xeb\x3c\x90" + oem + b"\0" * 51 + text
    return boot + b"\0" * (510 - len(boot)) + b"\x55\xaa"
open(f"{work}/boot.bin", "wb").write(sector(b"SECTSMTH", b"Hello from the new boot sector!"))
open(f"{work}/kernel.bin", "wb").write(bytes(range(256)) * 3)
open(f"{work}/disk.img", "wb").write(sector(b"OLDSMITH", b"Hello from the old boot sector!") +
                                     b"E" * 1024)
def text(s, width): return s.encode("ascii")[:width].ljust(width, b" ")
with open(f"{work}/disk.dlf", "wb") as f:
    f.write(struct.pack("<h", 2) + text(f"{work}/disk.img", 256))
    for name, sector in (("boot.bin", 1), ("kernel.bin", 3)):
        f.write(text(f"{work}/{name}", 256) + text(name, 64) + struct.pack("<iii", 0, 0, sector))
PYTHON

view_on() { visible --all --pid "$pid" --name "^Sector view: row $1\$" >/dev/null; }
# The program's visible windows other than the two: an open menu.
menu_open() { others "$window" "$view" >/dev/null; }
menu_closed() { ! menu_open; }

"$app" "$work/disk.dlf" &
pid=$!
window=$(find_window --all --pid "$pid" --name '^Sectorsmith$') ||
  fail "no window named Sectorsmith appeared within 30 s"
give_keyboard "$window" "the window"

xdotool key F3
view=$(find_window --all --pid "$pid" --name '^Sector view: row 1$') ||
  fail "F3 opened no window named \"Sector view: row 1\" within 30 s"
# No window manager places it: it goes below the main window.
eval "$(xdotool getwindowgeometry --shell "$window")"
bar=$((HEIGHT - 391))
xdotool windowmove --sync "$view" 0 $((HEIGHT + 10))
give_keyboard "$window" "the window, given it back,"

# The map's rows, while it is scrolled to the top (see scripts/screenshot).
row_at() { xdotool mousemove --window "$window" 40 $((200 + ($1 - 1) * 13 + bar)); }
row_at 3
xdotool click 1
wait_for "a click on map row 3 left the view elsewhere" view_on 3

row_at 5
xdotool click 3
wait_for "a right click on row 5 opened no menu" menu_open
xdotool key Down Return
wait_for "Return left the map's menu open" menu_closed
wait_for "the map's menu left the view elsewhere" view_on 5

row_at 1
xdotool click 1
wait_for "a click on map row 1 left the view elsewhere" view_on 1
xdotool mousemove 0 999

photograph "$view" "$shot" "the sector view"
size=$(identify -format '%wx%h' "$shot")
# Two panes of 32 lines of 79 characters: well past the main window's size.
((${size%x*} > 700 && ${size#*x} > 400)) || fail "the sector view is only $size"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
stop
echo "sector view opened with F3 on row 1, followed a click to row 3 and the map's menu to row 5, photographed on row 1 ($size) in $shot"
