#!/usr/bin/env bash
# Starts the real program on a virtual X display with a session bus of its
# own, and reads its window over AT-SPI as a screen reader does. Skips
# (77) when the AT-SPI tools are missing.
# Usage: window_over_atspi.sh PROGRAM
set -euo pipefail
app=$1
here=$(dirname "$0")

# shellcheck source-path=SCRIPTDIR source=on_xvfb.sh
. "$here/on_xvfb.sh"
need_tools 77 xvfb-run dbus-run-session xdotool mkfs.fat
# The system's Python, which the Debian package python3-pyatspi is for.
python=/usr/bin/python3
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "skipped: python3-pyatspi is missing (scripts/install-deps installs it)" >&2
  exit 77
fi
if [[ ! -x /usr/libexec/at-spi-bus-launcher ]]; then
  echo "skipped: at-spi2-core is missing (scripts/install-deps installs it)" >&2
  exit 77
fi

on_xvfb 1024x768 dbus-run-session --
PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C "$work/floppy.img" 1440 >/dev/null
# A layout whose one record names a boot.bin that has moved to found/.
mkdir "$work/found"
head -c 700 /dev/urandom >"$work/found/boot.bin"
"$python" - "$work/moved.dlf" <<'EOF'
import struct, sys
def text(s, width): return s.encode("ascii")[:width].ljust(width, b" ")
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<h", 1) + text("out.img", 256))
    f.write(text("old/boot.bin", 256) + text("boot.bin", 64) + struct.pack("<iii", 0, 0, 1))
EOF
# The session bus starts the accessibility bus when the program asks for it.
"$python" "$here/window_over_atspi.py" "$app" "$work/floppy.img" "$work/moved.dlf" "$work/found"
