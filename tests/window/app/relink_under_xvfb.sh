#!/usr/bin/env bash
# Finds a layout's missing file with the real program on a virtual X
# display, driven with the keyboard: a layout of three records, one placed,
# one stored as "C:\old\Boot.BIN" (its file now in moved/sub/ below the
# layout) and one whose file is gone, is loaded from the command line. The
# box of the records not placed comes up; Escape closes it, Alt+F then F
# (File, Find the missing files...) opens the folder picker, and Escape
# there changes nothing. Alt+F then N shows the box again, its Alt+F opens
# the picker, the folder typed and Return show the list of matches, whose
# Return places the file. Save (Alt+S) writes the layout to a new file:
# the header and the two other records are the loaded file's bytes, and
# the placed record holds the found path, relative to the layout.
# Usage: relink_under_xvfb.sh PROGRAM
# Exits 77 (skipped) without xvfb-run or xdotool.
set -euo pipefail
app=$1

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 77 xvfb-run xdotool python3
on_xvfb 1024x768

proj=$work/proj
mkdir -p "$proj/moved/sub"
head -c 512 /dev/urandom >"$proj/keep.bin"
head -c 700 /dev/urandom >"$proj/moved/sub/boot.bin"
layout=$proj/disk.dlf
saved=$proj/saved.dlf

# The layout as Windows would have written it: the header (count, output
# path) and the records (path, name, head, cylinder, sector), text padded
# with spaces, cp1252.
python3 - "$layout" <<'EOF'
import struct, sys
def text(s, width): return s.encode("cp1252")[:width].ljust(width, b" ")
def record(path, name, h, c, s):
    return text(path, 256) + text(name, 64) + struct.pack("<iii", h, c, s)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<h", 3) + text("out.img", 256))
    f.write(record("keep.bin", "keep.bin", 0, 0, 1))
    f.write(record("C:\\old\\Boot.BIN", "Boot.BIN", 0, 0, 5))
    f.write(record("gone.bin", "gone.bin", 0, 1, 1))
EOF
cp "$layout" "$work/loaded.dlf"

shown() { visible --all --pid "$pid" --name "$1" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# Waits for the program's window titled TITLE (a pattern) and gives it the
# keyboard.
take() {
  local box
  box=$(find_window --all --pid "$pid" --name "$1") || fail "$2: no window titled $1 within 30 s"
  give_keyboard "$box" "the window titled $1"
}
popup_open() { others "$window" >/dev/null; }
# Opens the File menu and presses KEY in it, once it is open.
file_menu() {
  xdotool key alt+f
  wait_for "Alt+F opened no menu" popup_open
  xdotool key "$1"
}
back_to_window() { give_keyboard "$window" "the window, given it back,"; }

"$app" "$layout" &
pid=$!
window=$(find_window --all --pid "$pid" --name '^Sectorsmith$') ||
  fail "no window named Sectorsmith appeared within 30 s"

# Load's box of the records not placed, closed with Escape.
held='^Records not placed$'
take "$held" "the loaded layout"
xdotool key Escape
wait_for "Escape left the box of the records not placed open" gone "$held"
back_to_window

# File, Find the missing files...: its picker cancelled changes nothing.
picker='^Find the missing files in$'
file_menu f
take "$picker" "File, Find the missing files..."
xdotool key Escape
wait_for "Escape left the folder picker open" gone "$picker"
back_to_window
cmp "$layout" "$work/loaded.dlf" || fail "a cancelled search changed the layout file"

# File, Records not placed: the box again, and its Find the missing files...
file_menu p
take "$held" "File, Records not placed"
xdotool key alt+f
take "$picker" "Find the missing files... in the box"
xdotool type --delay 20 "$proj/moved"
xdotool key Return
matches='^Find the missing files$'
take "$matches" "the folder chosen"
xdotool key Return
wait_for "Return left the list of matches open" gone "$matches"
back_to_window

# Saved to a new file: Alt+S, the path typed, Return; the box says it.
xdotool key alt+s
take '^Save As$' "Alt+S"
xdotool type --delay 20 "$saved"
xdotool key Return
take '^Saved$' "the layout typed into Save's picker"
xdotool key Return
wait_for "the Saved box stayed open" gone '^Saved$'
[[ -f $saved ]] || fail "Save wrote no $saved"

# Bytes FIRST to END - 1 of FILE.
bytes() { tail -c +"$(($2 + 1))" "$1" | head -c "$(($3 - $2))"; }
[[ $(stat -c %s "$saved") == $((258 + 3 * 332)) ]] || fail "the saved layout is $(stat -c %s "$saved") bytes, not 1254"
cmp <(bytes "$layout" 0 590) <(bytes "$saved" 0 590) ||
  fail "the saved header or first record differs from the loaded file's"
cmp <(bytes "$layout" 922 1254) <(bytes "$saved" 922 1254) ||
  fail "the record not placed is not saved byte for byte"
expected=$(python3 -c '
import struct, sys
def text(s, width): return s.encode("cp1252")[:width].ljust(width, b" ")
sys.stdout.buffer.write(text("moved/sub/boot.bin", 256) + text("Boot.BIN", 64) + struct.pack("<iii", 0, 0, 5))' | od -An -tx1)
[[ $(bytes "$saved" 590 922 | od -An -tx1) == "$expected" ]] ||
  fail "the placed record does not hold the found path moved/sub/boot.bin at H0 C0 S5"
cmp "$layout" "$work/loaded.dlf" || fail "the loaded layout file was changed"
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
echo "Records not placed: closed, searched and cancelled, found in moved/ and placed; saved with the other records byte for byte"
