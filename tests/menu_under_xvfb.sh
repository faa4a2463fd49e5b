#!/usr/bin/env bash
# Drives the real program's menu bar with the keyboard on a virtual X
# display: a layout of one 512-byte file is loaded from the command line,
# Alt+C writes its image at that length, Alt+M and the arrow keys turn on
# "Full-size image" in the Image menu, Alt+C writes the image again, now
# 1,474,560 bytes, and the choice is found in the settings file and read
# back by the program started again.
# Usage: menu_under_xvfb.sh PROGRAM
# Exits 77 (skipped) without xvfb-run or xdotool.
set -euo pipefail
app=$1

for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 77; }
done

if [[ -z ${SECTORSMITH_ON_XVFB:-} ]]; then
  SECTORSMITH_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
work=$(mktemp -d)
# The settings the menu keeps go to a folder of the test's own.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(dirname "$0")/asan.supp"
fi
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# One 512-byte file at head 0, cylinder 0, sector 1, written to image.img:
# the header (count, output path) and one record (path, name, head,
# cylinder, sector), text fields padded with spaces.
head -c 512 /dev/urandom >"$work/boot.bin"
image=$work/image.img
python3 - "$work/disk.dlf" "$image" "$work/boot.bin" <<'EOF'
import struct, sys
layout, output, boot = sys.argv[1:]
def text(s, width): return s.encode("ascii")[:width].ljust(width, b" ")
with open(layout, "wb") as f:
    f.write(struct.pack("<h", 1) + text(output, 256))
    f.write(text(boot, 256) + text("boot.bin", 64) + struct.pack("<iii", 0, 0, 1))
EOF


# Waits up to 30 s for the command after `what` to hold.
wait_for() {
  local what=$1 deadline=$((SECONDS + 30))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "after 30 s, $what"
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself while waiting: $what"
    sleep 0.1
  done
}
size_is() { [[ -f $image && $(stat -c %s "$image") == "$1" ]]; }
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
# The program's visible windows other than the main one: an open menu.
others() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window"; }
popup_open() { others >/dev/null; }
popup_closed() { ! others >/dev/null; }
success_closed() { ! xdotool search --onlyvisible --name '^Success$' >/dev/null; }
# Create reports with a box titled "Success"; Return closes it.
dismiss_success() {
  local box
  box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Success$' | head -n 1) ||
    fail "Create showed no box titled Success within 30 s"
  wait_for "the Success box did not take the keyboard" focused "$box"
  xdotool key Return
  wait_for "the Success box stayed open" success_closed
  # Nor does anyone hand the keyboard back to the window.
  xdotool windowfocus --sync "$window"
  wait_for "the window did not take the keyboard back" focused "$window"
}

# Starts the program with the layout and gives its window the keyboard: no
# window manager runs on the display to do it. The layout is loaded as the
# window opens, before it takes the keyboard.
start() {
  "$app" "$work/disk.dlf" &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Sectorsmith$' |
    head -n 1) || fail "no window named Sectorsmith appeared within 30 s"
  xdotool windowfocus --sync "$window"
  wait_for "the window did not take the keyboard" focused "$window"
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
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
