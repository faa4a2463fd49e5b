#!/usr/bin/env bash
# Starts the real program on a virtual X display, waits until its window
# is drawn, photographs it and checks that it is still running and 475 wide
# and 391 high below its menu bar, which stands above the form.
# Usage: window_under_xvfb.sh PROGRAM SCREENSHOT.png
set -euo pipefail
app=$1
shot=$2

for tool in xvfb-run xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)" >&2; exit 1; }
done

if [[ -z ${SECTORSMITH_ON_XVFB:-} ]]; then
  # 96 DPI, so that 15 twips are one pixel as the window was laid out for.
  SECTORSMITH_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$@"
fi

# ctest asks for the offscreen platform; this test wants the real one.
export QT_QPA_PLATFORM=xcb
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
# Under AddressSanitizer, the X keyboard library trips the strict string
# checks; see asan.supp.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(dirname "$0")/asan.supp"
fi
"$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Sectorsmith$' | head -n 1) || {
  echo "no window named Sectorsmith appeared within 30 s" >&2
  exit 1
}
# A window is mapped before it is painted. Photograph it until it is drawn
# (more than a few colours) and two photographs in a row are the same, so
# that a slow machine, or one under AddressSanitizer, gets the time it needs.
previous=
shots=0
deadline=$((SECONDS + 30))
while :; do
  import -window "$window" "$shot"
  ((++shots))
  colours=$(identify -format '%k' "$shot")
  picture=$(identify -format '%#' "$shot")
  ((colours >= 16)) && [[ $picture == "$previous" ]] && break
  if ((SECONDS >= deadline)); then
    if ((colours < 16)); then
      echo "after 30 s the screenshot has only $colours colours: the window was not drawn" >&2
    else
      echo "after 30 s the window still looked different from one screenshot to the next" >&2
    fi
    exit 1
  fi
  previous=$picture
  sleep 0.1
done

# The menu bar is as high as the font makes it; under it the form is 475 x 391.
size=$(identify -format '%wx%h' "$shot")
width=${size%x*}
bar=$((${size#*x} - 391))
if [[ $width != 475 ]] || ((bar < 10 || bar > 60)); then
  echo "the window is $size, not 475 x 391 under a menu bar" >&2
  exit 1
fi
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
if [[ $geometry != "$size" ]]; then
  echo "the window reports $geometry, but its photograph is $size" >&2
  exit 1
fi
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the program ended by itself" >&2
  exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
trap - EXIT
rm -rf "$XDG_RUNTIME_DIR"
echo "window $size (a menu bar of $bar above 475x391), alive, drawn by screenshot $shots, kept in $shot"
