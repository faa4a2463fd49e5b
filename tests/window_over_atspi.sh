#!/usr/bin/env bash
# Starts the real program on a virtual X display with a session bus of its
# own, and reads its window over AT-SPI as a screen reader does. Skips
# (77) when the AT-SPI tools are missing.
# Usage: window_over_atspi.sh PROGRAM
set -euo pipefail
app=$1
here=$(dirname "$0")

for tool in xvfb-run dbus-run-session xdotool mkfs.fat; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || {
    echo "skipped: $tool is missing (scripts/install-deps installs it)" >&2
    exit 77
  }
done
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

if [[ -z ${SECTORSMITH_ON_XVFB:-} ]]; then
  SECTORSMITH_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    dbus-run-session -- "$0" "$@"
fi

# Under AddressSanitizer, the X keyboard library trips the strict string
# checks; see asan.supp.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$here/asan.supp"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C "$work/floppy.img" 1440 >/dev/null
# The session bus starts the accessibility bus when the program asks for it.
"$python" "$here/window_over_atspi.py" "$app" "$work/floppy.img"
