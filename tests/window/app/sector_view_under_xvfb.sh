#!/usr/bin/env bash
# The sector view in the real program on a virtual X display of SIZE, at
# QT_SCALE_FACTOR SCALE, under a real window manager (openbox): a layout
# of a boot file and a kernel over an older image is loaded from the
# command line, F3 opens the view on row 1, beside the window and wholly
# on the screen; a click on map row 3 and then the map's own menu on row 5
# (a right click, Down, Return) move it, and a last click brings it back
# to row 1, where it is photographed: the boot file's bytes beside the
# image's, the few that differ marked. Then Escape, F3 and Ctrl+W each
# close it, and F3 opens it again.
# PLACE is "beside" where the screen leaves room for the view beside the
# window at the screen's left edge, "anywhere" where it does not (the view
# must still be wholly on the screen).
# Usage: sector_view_under_xvfb.sh PROGRAM SIZE SCALE PLACE [SCREENSHOT.png]
# Exits 77 (skipped) without xvfb-run, xdotool, openbox, xprop, xwininfo or
# ImageMagick.
set -euo pipefail
app=$1
screen=$2
scale=$3
place=$4
shot=${5:-}

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 77 xvfb-run xdotool openbox xprop xwininfo import identify python3
on_xvfb "$screen"
[[ -n $shot ]] || shot=$work/sector-view.png
export QT_SCALE_FACTOR=$scale
start_window_manager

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

# Each window's frame as the window manager draws it: left, top, right
# and bottom edges (the last pixel inside).
frame_of() {
  local at_x at_y wide high left right top bottom
  # xwininfo, not xdotool: xdotool counts the frame twice in a framed
  # window's position.
  read -r at_x at_y wide high <<<"$(xwininfo -id "$1" |
    sed -n 's/^ *\(Absolute upper-left [XY]\|Width\|Height\): *//p' | tr '\n' ' ')"
  read -r left right top bottom <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *//p' | tr -d ,)"
  [[ -n ${bottom:-} ]] || fail "the window manager gives $2 no frame"
  echo "$((at_x - left)) $((at_y - top)) $((at_x + wide + right - 1)) $((at_y + high + bottom - 1))"
}
# At the screen's top left corner, frame and all, the window leaves room
# beside it.
xdotool windowmove --sync "$window" 0 0
read -r ml mt mr mb < <(frame_of "$window" "the window")
xdotool windowmove --sync "$window" $((-ml)) $((-mt))
xdotool key F3
view=$(find_window --all --pid "$pid" --name '^Sector view: row 1$') ||
  fail "F3 opened no window named \"Sector view: row 1\" within 30 s"

# Sets vl vt vr vb and ml mt mr mb to the frames of the view and the
# window, and fails unless the view's is wholly on the screen.
view_on_screen() {
  # Placed once mapped; the window manager may still move it a little.
  sleep 1
  read -r vl vt vr vb < <(frame_of "$view" "the sector view")
  read -r ml mt mr mb < <(frame_of "$window" "the window")
  ((vl >= 0 && vt >= 0 && vr < ${screen%x*} && vb < ${screen#*x})) ||
    fail "the sector view's frame ($vl,$vt)-($vr,$vb) is not within the $screen screen $1"
}
view_on_screen "beside the window"
beside="($vl,$vt)-($vr,$vb)"
# Beside, not over, where there is room for it.
[[ $place != beside ]] || ((vl > mr || vr < ml || vt > mb || vb < mt)) ||
  fail "the sector view ($vl,$vt)-($vr,$vb) covers the window ($ml,$mt)-($mr,$mb)"
give_keyboard "$window" "the window, given it back,"

# The map's rows, while it is scrolled to the top (see scripts/screenshot).
# The menu bar is what the window has above the form's 391 lines.
eval "$(xdotool getwindowgeometry --shell "$window")"
bar=$((HEIGHT - 391 * scale))
row_at() {
  # Above the view, where the view covers some of it.
  xdotool windowraise "$window"
  xdotool mousemove --window "$window" $((40 * scale)) $(((200 + ($1 - 1) * 13) * scale + bar))
}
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

# Closed from the keyboard, each key in turn, and opened again with F3.
view_shown() { visible --all --pid "$pid" --name '^Sector view' >/dev/null; }
view_gone() { ! view_shown; }
for key in Escape F3 ctrl+w; do
  give_keyboard "$view" "the sector view"
  xdotool key "$key"
  wait_for "$key left the sector view open" view_gone
  give_keyboard "$window" "the window, after $key,"
  xdotool key F3
  wait_for "F3 did not open the sector view again after $key" view_shown
  view=$(find_window --all --pid "$pid" --name '^Sector view')
done

# With the window in the middle of the screen, the view may have to cover
# some of it, but still fits on the screen.
xdotool key Escape
wait_for "Escape left the sector view open" view_gone
give_keyboard "$window" "the window"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowmove --sync "$window" $(((${screen%x*} - WIDTH) / 2)) $(((${screen#*x} - HEIGHT) / 2))
xdotool key F3
wait_for "F3 did not open the sector view beside the window in the middle" view_shown
view=$(find_window --all --pid "$pid" --name '^Sector view')
view_on_screen "with the window in the middle"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
stop
echo "sector view on $screen at ${scale}x: opened with F3 $place at $beside, on the screen with the window in the middle at ($vl,$vt)-($vr,$vb), followed a click to row 3 and the map's menu to row 5, photographed on row 1 ($size) in $shot, closed by Escape, F3 and Ctrl+W"
