#!/usr/bin/env bash
# Starts the real program on a virtual X display, waits until its window
# is drawn, photographs it and checks that it is still running and 475 wide
# and 391 high below its menu bar, which stands above the form.
# Usage: window_under_xvfb.sh PROGRAM SCREENSHOT.png
set -euo pipefail
app=$1
shot=$2

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 1 xvfb-run xdotool import identify
on_xvfb 1024x768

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
stop
echo "window $size (a menu bar of $bar above 475x391), alive, drawn by screenshot $shots, kept in $shot"
