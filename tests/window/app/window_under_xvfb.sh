#!/usr/bin/env bash
# Starts the real program on a virtual X display under a real window
# manager (openbox), waits until its window is drawn, photographs it and
# checks that it is still running and 475 wide and 391 high below its menu
# bar, which stands above the form. Then the keys, as a keyboard user
# meets them there: Ctrl+O loads a layout, Ctrl+Z in the output box (where
# the window opens) takes the Load back and Ctrl+Shift+Z brings it again,
# Ctrl+S saves, Ctrl+N empties the layout; Shift+F10 and the menu key open
# the map's menu; Ctrl+Q ends the program after a menu closed with one
# Escape, and from the sector view.
# Usage: window_under_xvfb.sh PROGRAM SCREENSHOT.png
set -euo pipefail
app=$1
shot=$2

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 1 xvfb-run xdotool import identify openbox xprop
on_xvfb 1024x768

start_window_manager

"$app" &
pid=$!
window=$(find_window --name '^Sectorsmith$') || fail "no window named Sectorsmith appeared within 30 s"
photograph "$window" "$shot" "the window"

# The menu bar is as high as the font makes it; under it the form is 475 x 391.
size=$(identify -format '%wx%h' "$shot")
width=${size%x*}
bar=$((${size#*x} - 391))
if [[ $width != 475 ]] || ((bar < 10 || bar > 60)); then
  fail "the window is $size, not 475 x 391 under a menu bar"
fi
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
[[ $geometry == "$size" ]] || fail "the window reports $geometry, but its photograph is $size"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
echo "window $size (a menu bar of $bar above 475x391), alive, drawn by screenshot $shots, kept in $shot"

# The keys. A layout of one 512-byte file at head 0, cylinder 0, sector 1,
# written to image.img: the header (count, output path) and one record
# (path, name, head, cylinder, sector), text fields padded with spaces.
image=$work/image.img
python3 - "$work/disk.dlf" "$image" "$work/boot.bin" <<'PYTHON'
import os, struct, sys
layout, output, placed = sys.argv[1:]
def text(s, width): return s.encode("ascii")[:width].ljust(width, b" ")
with open(placed, "wb") as f:
    f.write(os.urandom(512))
with open(layout, "wb") as f:
    f.write(struct.pack("<h", 1) + text(output, 256))
    f.write(text(placed, 256) + text(os.path.basename(placed), 64) + struct.pack("<iii", 0, 0, 1))
PYTHON
popup() { others "$window" | head -n 1; }
popup_open() { [[ -n $(popup) ]]; }
popup_closed() { ! popup_open; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
# Waits for a window other than the main one, which the window manager
# gives the keyboard, and leaves it in $box.
# Usage: other_window WHAT
other_window() {
  wait_for "$1 did not open" popup_open
  box=$(popup)
  wait_for "$1 did not take the keyboard" focused "$box"
}
# Presses KEY in the window that opened and waits until it has gone and
# the window has the keyboard back.
# Usage: close_with KEY WHAT
close_with() {
  xdotool key "$1"
  wait_for "$2 stayed open" popup_closed
  wait_for "the window did not take the keyboard back from $2" focused "$window"
  # The X focus comes back before the program has made the window active
  # again; keys pressed in between are lost.
  sleep 0.3
}
# Alt+C: with the layout loaded, the image written and a box titled
# "Success"; with the layout empty (no file, no output path), nothing at
# all, which a written image would have shown well within two seconds.
# Usage: create written|nothing
create() {
  rm -f "$image"
  xdotool key alt+c
  if [[ $1 == nothing ]]; then
    sleep 2
    [[ ! -f $image ]] && popup_closed || fail "Create wrote the image: the layout is still there"
    return
  fi
  other_window "Create's box"
  local title
  title=$(xdotool getwindowname "$box")
  close_with Return "Create's box"
  [[ $title == Success && -f $image ]] ||
    fail "Create showed \"$title\" and wrote no image: the layout is not there"
}

give_keyboard "$window" "the window"
# Ctrl+O: Load's picker, the layout's path typed into its name box.
xdotool key ctrl+o
other_window "Ctrl+O's picker"
xdotool type --delay 5 "$work/disk.dlf"
close_with Return "the picker"
create written
# The keys are in the output box, whose text Load set: Ctrl+Z takes the
# Load back, and Ctrl+Shift+Z brings it again.
xdotool key ctrl+z
create nothing
xdotool key ctrl+shift+z
create written

# Ctrl+S: Save's picker, then the box that says it saved.
xdotool key ctrl+s
other_window "Ctrl+S's picker"
xdotool type --delay 5 "$work/saved.dlf"
xdotool key Return
wait_for "Save wrote no layout file" test -s "$work/saved.dlf"
other_window "the Saved box"
title=$(xdotool getwindowname "$box")
[[ $title == Saved ]] || fail "Save showed \"$title\", not Saved"
close_with Return "the Saved box"
cmp -s "$work/saved.dlf" "$work/disk.dlf" || fail "Ctrl+S saved other bytes than the layout loaded"
# Ctrl+N: nothing is unsaved, so nothing is asked, and the layout is empty.
xdotool key ctrl+n
create nothing

# The map's menu from the keyboard: Tab from the output box to the map
# (the picker, the input box and its picker, the three lists, Remove and
# Add lie between), then Shift+F10, and the menu key.
xdotool key --delay 20 Tab Tab Tab Tab Tab Tab Tab Tab Tab
for key in shift+F10 Menu; do
  xdotool key "$key"
  wait_for "$key opened no menu on the map" popup_open
  close_with Escape "the map's menu"
done

# Ctrl+Q after the File menu was closed with one Escape, which leaves the
# menu bar with the keys.
xdotool key alt+f
wait_for "Alt+F opened no menu" popup_open
xdotool key Escape
wait_for "Escape left the File menu open" popup_closed
xdotool key ctrl+q
wait_for "Ctrl+Q after a menu closed with Escape did not end the program" ended
pid=

# Ctrl+Q from the sector view, which has the keys once F3 has opened it.
"$app" &
pid=$!
window=$(find_window --pid "$pid" --name '^Sectorsmith$') || fail "the program did not start again"
give_keyboard "$window" "the window"
xdotool key F3
view=$(find_window --pid "$pid" --name '^Sector view') || fail "F3 opened no sector view"
# As a click on it would: openbox leaves the keyboard where it was.
give_keyboard "$view" "the sector view"
xdotool key ctrl+q
wait_for "Ctrl+Q in the sector view did not end the program" ended
pid=
echo "under openbox: Ctrl+O, Ctrl+Z, Ctrl+Shift+Z, Ctrl+S, Ctrl+N, Shift+F10, the menu key, and Ctrl+Q after Escape and in the sector view answered"
