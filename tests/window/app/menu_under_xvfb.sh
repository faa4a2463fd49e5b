#!/usr/bin/env bash
# Drives the real program's menu bar with the keyboard on a virtual X
# display: a layout of one 512-byte file is loaded from the command line,
# Alt+C writes its image at that length, Alt+M and the arrow keys turn on
# "Full-size image" in the Image menu, Alt+C writes the image again, now
# 1,474,560 bytes, and the choice is found in the settings file and read
# back by the program started again. Then, each with settings and an image
# of its own: "Fresh image" asks first, then makes Create write the placed
# file's bytes and nothing of the old image; on a real FAT12 floppy a boot file without the
# parameter block brings the question before damage, whose Escape leaves
# the floppy as it was and whose "Keep the parameter block" keeps it
# readable; and a layout that damages nothing asks nothing.
# Usage: menu_under_xvfb.sh PROGRAM
# Exits 77 (skipped) without xvfb-run, xdotool, mkfs.fat, mcopy or fsck.fat.
set -euo pipefail
app=$1

PATH=$PATH:/usr/sbin:/sbin
# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$(dirname "$0")/on_xvfb.sh"
need_tools 77 xvfb-run xdotool mkfs.fat mcopy fsck.fat
# The settings the menu keeps go to the script's own folder.
on_xvfb 1024x768

# One 512-byte file at head 0, cylinder 0, sector 1, written to image.img:
# the header (count, output path) and one record (path, name, head,
# cylinder, sector), text fields padded with spaces.
# Usage: write_layout LAYOUT OUTPUT FILE
write_layout() {
  python3 - "$@" <<'EOF'
import os, struct, sys
layout, output, placed = sys.argv[1:]
def text(s, width): return s.encode("ascii")[:width].ljust(width, b" ")
with open(layout, "wb") as f:
    f.write(struct.pack("<h", 1) + text(output, 256))
    f.write(text(placed, 256) + text(os.path.basename(placed), 64) +
            struct.pack("<iii", 0, 0, 1))
EOF
}
head -c 512 /dev/urandom >"$work/boot.bin"
image=$work/image.img
layout=$work/disk.dlf
write_layout "$layout" "$image" "$work/boot.bin"

size_is() { [[ -f $image && $(stat -c %s "$image") == "$1" ]]; }
popup_open() { others "$window" >/dev/null; }
popup_closed() { ! popup_open; }
success_closed() { ! visible --name '^Success$' >/dev/null; }
# Create reports with a box titled "Success"; Return closes it.
dismiss_success() {
  local box
  box=$(find_window --name '^Success$') || fail "Create showed no box titled Success within 30 s"
  wait_for "the Success box did not take the keyboard" focused "$box"
  xdotool key Return
  wait_for "the Success box stayed open" success_closed
  # Nor does anyone hand the keyboard back to the window.
  give_keyboard "$window" "the window, given it back,"
}

# Starts the program with the layout and gives its window the keyboard.
# The layout is loaded as the window opens, before it takes the keyboard.
start() {
  "$app" "$layout" &
  pid=$!
  window=$(find_window --pid "$pid" --name '^Sectorsmith$') ||
    fail "no window named Sectorsmith appeared within 30 s"
  give_keyboard "$window" "the window"
}

start
# Without Full-size, Create writes the one sector the file fills.
xdotool key alt+c
wait_for "Alt+C wrote no 512-byte image" size_is 512
dismiss_success

# Alt+M opens the Image menu at once, at its first item: Create. The next
# one below the separator is Full-size image, and Return turns it on.
xdotool key alt+m
wait_for "Alt+M opened no menu" popup_open
xdotool key Down Return
wait_for "Return left the Image menu open" popup_closed
# Kept at once, and only the item chosen.
settings=$XDG_CONFIG_HOME/sectorsmith/sectorsmith.conf
choices() { sed -n '/^\[create\]$/,/^\[/{/=/p}' "$settings" 2>/dev/null | sort | tr '\n' ' '; }
expected='fresh=false fullDisk=true keepParameterBlock=false '
kept() { [[ $(choices) == "$expected" ]]; }
wait_for "the settings file holds \"$(choices)\", not \"$expected\"" kept

xdotool key alt+c
wait_for "Alt+C after Full-size image wrote no 1,474,560-byte image" size_is 1474560
dismiss_success

kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"

# Started again, the program reads the choice back: Create writes the whole
# disk with nothing chosen this time.
stop
rm "$image"
start
xdotool key alt+c
wait_for "Alt+C after a restart wrote no 1,474,560-byte image" size_is 1474560
dismiss_success
stop
echo "Image menu reached with Alt+M; image 512, then 1474560 bytes, and again after a restart; kept: $(choices)"

# Each stage below has settings of its own, all choices off, and an image
# and a layout of its own.
new_stage() {
  stage=$work/$1
  mkdir "$stage"
  export XDG_CONFIG_HOME=$stage/config
  mkdir -m 700 "$XDG_CONFIG_HOME"
  settings=$XDG_CONFIG_HOME/sectorsmith/sectorsmith.conf
  image=$stage/image.img
  layout=$stage/disk.dlf
}
# Ticks the Image menu's item DOWNS rows below Create, with the settings
# then holding the choices EXPECTED.
# Usage: tick DOWNS EXPECTED
tick() {
  xdotool key alt+m
  wait_for "Alt+M opened no menu" popup_open
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  wait_for "Return left the Image menu open" popup_closed
  expected=$2
  wait_for "the settings file holds \"$(choices)\", not \"$expected\"" kept
}
# The question before damage is a box titled "Create".
damage_shown() { visible --name '^Create$' >/dev/null; }
damage_closed() { ! damage_shown; }
await_damage_box() {
  local box
  box=$(find_window --name '^Create$') || fail "$1: no box titled Create within 30 s"
  wait_for "the damage box did not take the keyboard" focused "$box"
}
# Bytes FIRST to END - 1 of FILE.
bytes() { tail -c +"$(($2 + 1))" "$1" | head -c "$(($3 - $2))"; }

# Fresh image over an image that holds bytes past the file: the damage box
# asks first, and Escape keeps the old image; answered "Create anyway"
# (Shift+Tab from Cancel, then Space), Create writes the placed file's 1,024
# bytes, and not one of the 20,000 bytes of the old image past them.
new_stage fresh
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(20000)))' >"$image"
cp "$image" "$stage/before.img"
head -c 1024 /dev/urandom >"$stage/code.bin"
write_layout "$layout" "$image" "$stage/code.bin"
start
tick 2 'fresh=true fullDisk=false keepParameterBlock=false '
xdotool key alt+c
await_damage_box "Alt+C with Fresh image over the old image"
xdotool key Escape
wait_for "Escape left the damage box open" damage_closed
give_keyboard "$window" "the window, given it back,"
cmp "$stage/before.img" "$image" || fail "Escape in the damage box changed the old image"
xdotool key alt+c
await_damage_box "the second Alt+C with Fresh image"
xdotool key shift+Tab space
wait_for "Alt+C with Fresh image left $(stat -c %s "$image") bytes, not 1,024" size_is 1024
dismiss_success
cmp "$stage/code.bin" "$image" || fail "the fresh image is not the placed file's bytes"
stop
echo "Fresh image: asked first; the 20000-byte image became the placed file's 1024 bytes"

# A real floppy, and a boot file that has a jump but neither the floppy's
# parameter block (zeros at 3 to 61) nor the 55 AA signature.
new_stage damage
mkfs.fat -C "$image" 1440 >/dev/null
head -c 3000 /dev/urandom >"$stage/README.TXT"
MTOOLS_SKIP_CHECK=1 mcopy -i "$image" "$stage/README.TXT" ::/
cp "$image" "$stage/before.img"
python3 -c 'import sys; sys.stdout.buffer.write(bytes([0xEB, 0x3C, 0x90]) + bytes(59) +
    bytes((i * 7 + 1) % 256 for i in range(62, 510)) + bytes(2))' >"$stage/boot.bin"
write_layout "$layout" "$image" "$stage/boot.bin"
start
xdotool key alt+c
await_damage_box "Alt+C over the floppy's parameter block"
xdotool key Escape
wait_for "Escape left the damage box open" damage_closed
give_keyboard "$window" "the window, given it back,"
# A menu opened and closed is a trip through the program's events: had
# Escape gone on to Create, its Success box would be up by now.
xdotool key alt+m
wait_for "Alt+M opened no menu" popup_open
success_closed || fail "Escape in the damage box went on to Create"
xdotool key Escape
wait_for "Escape left the Image menu open" popup_closed
# The bar keeps the keyboard, its Image title lit, until a second Escape.
xdotool key Escape
cmp "$stage/before.img" "$image" || fail "Escape in the damage box changed the floppy"

# The buttons have no Alt keys. The keyboard starts on Cancel, the default,
# and Tab goes on to Keep the parameter block (Shift+Tab to Create anyway);
# Space presses the button that has it.
xdotool key alt+c
await_damage_box "the second Alt+C over the floppy's parameter block"
xdotool key Tab space
wait_for "the damage box stayed open" damage_closed
dismiss_success
cmp <(bytes "$stage/before.img" 3 62) <(bytes "$image" 3 62) ||
  fail "Keep the parameter block did not keep bytes 3 to 61 of the floppy's sector 1"
cmp <(bytes "$stage/boot.bin" 62 512) <(bytes "$image" 62 512) ||
  fail "Keep the parameter block did not write the boot file's code"
fsck.fat -n "$image" >"$stage/fsck.txt" 2>&1 || fail "fsck.fat -n: $(cat "$stage/fsck.txt")"
stop
echo "Damage box: Escape kept the floppy as it was; Keep the parameter block left it readable to fsck.fat"

# A file for a new image damages nothing: Create reports at once.
new_stage clean
head -c 512 /dev/urandom >"$stage/boot.bin"
write_layout "$layout" "$image" "$stage/boot.bin"
start
xdotool key alt+c
deadline=$((SECONDS + 30))
until visible --name '^Success$' >/dev/null; do
  damage_shown && fail "Alt+C for a new image asked about damage"
  ((SECONDS < deadline)) || fail "Create showed no box titled Success within 30 s"
  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself after Alt+C"
  sleep 0.05
done
dismiss_success
cmp "$stage/boot.bin" "$image" || fail "the new image is not the placed file's bytes"
stop
echo "New image: Success with no damage box"
