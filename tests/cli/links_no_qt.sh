#!/bin/sh
# links_no_qt.sh PROGRAM [QT_PROGRAM]: PROGRAM needs no Qt library, directly
# or through another library. QT_PROGRAM, when given, must be found to need
# one, which shows that the check can see Qt at all.
set -u

# Every library the program loads, with the ones they load in turn.
libraries() {
  if ! ldd "$1" >"$tmp"; then
    echo "ldd failed on $1" >&2
    exit 1
  fi
  if ! grep -q 'libc\.so' "$tmp"; then
    echo "ldd listed no C library for $1: not a dynamic program?" >&2
    exit 1
  fi
  cat "$tmp"
}

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT

if libraries "$1" | grep -i 'libQt'; then
  echo "$1 links Qt" >&2
  exit 1
fi
if [ $# -ge 2 ] && ! libraries "$2" | grep -qi 'libQt'; then
  echo "no Qt library found in $2, which has the window: the check is blind" >&2
  exit 1
fi
exit 0
