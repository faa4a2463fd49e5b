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

for tool in xvfb-run xdotool import identify python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 77; }
done

if [[ -z ${SECTORSMITH_ON_XVFB:-} ]]; then
  # 96 DPI, so that 15 twips are one pixel as the window was laid out for.
  SECTORSMITH_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1100x24 -dpi 96" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(dirname "$0")/asan.supp"
fi
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
[[ -n $shot ]] || shot=$work/sector-view.png

fail() {
  echo "$*" >&2
  exit 1
}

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

wait_for() {
  local what=$1 deadline=$((SECONDS + 30))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "after 30 s, $what"
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself while waiting: $what"
    sleep 0.1
  done
}
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
view_on() { xdotool search --all --onlyvisible --pid "$pid" --name "^Sector view: row $1\$" >/dev/null; }
# The program's visible windows other than the two: an open menu.
others() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx -e "$window" -e "$view"; }
menu_open() { others >/dev/null; }
menu_closed() { ! others >/dev/null; }

"$app" "$work/disk.dlf" &
pid=$!
window=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Sectorsmith$' |
  head -n 1) || fail "no window named Sectorsmith appeared within 30 s"
xdotool windowfocus --sync "$window"
wait_for "the window did not take the keyboard" focused "$window"

xdotool key F3
view=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$pid" --name '^Sector view: row 1$' |
  head -n 1) || fail "F3 opened no window named \"Sector view: row 1\" within 30 s"
# No window manager places it: it goes below the main window.
eval "$(xdotool getwindowgeometry --shell "$window")"
bar=$((HEIGHT - 391))
xdotool windowmove --sync "$view" 0 $((HEIGHT + 10))
xdotool windowfocus --sync "$window"
wait_for "the window did not take the keyboard back" focused "$window"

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

# Photographed until it is drawn and two photographs in a row agree.
previous=
deadline=$((SECONDS + 30))
while :; do
  import -window "$view" "$shot"
  colours=$(identify -format '%k' "$shot")
  picture=$(identify -format '%#' "$shot")
  ((colours >= 16)) && [[ $picture == "$previous" ]] && break
  ((SECONDS < deadline)) || fail "after 30 s the sector view was still not drawn ($colours colours)"
  previous=$picture
  sleep 0.2
done
size=$(identify -format '%wx%h' "$shot")
# Two panes of 32 lines of 79 characters: well past the main window's size.
((${size%x*} > 700 && ${size#*x} > 400)) || fail "the sector view is only $size"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "sector view opened with F3 on row 1, followed a click to row 3 and the map's menu to row 5, photographed on row 1 ($size) in $shot"
