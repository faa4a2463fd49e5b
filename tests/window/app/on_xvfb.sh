# shellcheck shell=bash
# What the scripts that drive the real program on a virtual X display
# share. Sourced, at the top of the script, with no arguments: it keeps
# the script's own for the start again under xvfb-run.
#   . "$(dirname "$0")/on_xvfb.sh"
#   need_tools 77 xvfb-run xdotool
#   on_xvfb 1024x768
# Then $work is a folder of the script's own (removed at the end, with
# the program started as $pid killed), and the functions below wait for
# windows and conditions.

script_args=("$@")
pid=
window_manager=

# Exits CODE (77 to skip, 1 to fail) when a TOOL is missing; dosfstools
# is in /usr/sbin.
# Usage: need_tools CODE TOOL...
need_tools() {
  local code=$1 tool
  shift
  for tool; do
    PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || {
      echo "missing $tool (scripts/install-deps installs it)" >&2
      exit "$code"
    }
  done
}

# The first display each script looks for a free one from. xvfb-run -a
# looks from :99 on, and two scripts that ctest starts at once could both
# find the same one free and type into each other's windows; each script
# has ten of its own.
first_display() {
  case $(basename "$0" .sh) in
    window_under_xvfb) echo 99 ;;
    menu_under_xvfb) echo 110 ;;
    sector_view_under_xvfb) echo 120 ;;
    window_over_atspi) echo 130 ;;
    relink_under_xvfb) echo 150 ;;
    *) echo 160 ;;
  esac
}

# Sets $display to the first display from first_display on that no X server
# holds and no other script has claimed, and claims it: copies of one script
# that start together would otherwise still find the same one free, their
# X servers fighting over it. The claim is a lock on an open file, held by
# the script and the X server it starts until both have ended.
claim_display() {
  local claim lock
  for ((display = $(first_display); ; ++display)); do
    lock=/tmp/sectorsmith-display-$display.lock
    # Another user's claim cannot be opened for writing: passed over.
    [[ -e /tmp/.X$display-lock || (-e $lock && ! -w $lock) ]] && continue
    exec {claim}>>"$lock"
    flock -n "$claim" && return
    exec {claim}>&-
  done
}

# Starts the script again on a display of SIZE (96 DPI, so that 15 twips
# are one pixel as the window was laid out for), through WRAPPER if one is
# named; once there, gives it a folder of its own for the settings and the
# runtime files, and the real X platform that ctest's offscreen one hides.
# Usage: on_xvfb SIZE [WRAPPER...]
on_xvfb() {
  local size=$1
  shift
  if [[ -z ${SECTORSMITH_ON_XVFB:-} ]]; then
    local display
    claim_display
    # -a still: a display taken since by one not claimed moves it on. The
    # server would start afresh each time its last client leaves (every
    # xdotool that looks, a program stopped), and refuse the next one for
    # as long as that takes: -noreset.
    SECTORSMITH_ON_XVFB=1 exec xvfb-run -n "$display" -a \
      -s "-screen 0 ${size}x24 -dpi 96 -noreset" "$@" "$0" "${script_args[@]}"
  fi
  export QT_QPA_PLATFORM=xcb
  work=$(mktemp -d)
  trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null
    [[ -n $window_manager ]] && kill "$window_manager" 2>/dev/null
    rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  # Under AddressSanitizer, the X keyboard library trips the strict string
  # checks; see asan.supp.
  if [[ -n ${ASAN_OPTIONS:-} ]]; then
    ASAN_OPTIONS="$ASAN_OPTIONS:suppressions=$(dirname "$0")/asan.supp"
    export ASAN_OPTIONS
  fi
}

# Starts openbox on the display, as a desktop would have it: it frames,
# places and focuses the windows. Returns once it has taken the screen.
start_window_manager() {
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  window_manager=$!
  local deadline=$((SECONDS + 30))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    ((SECONDS < deadline)) || fail "openbox did not start within 30 s: $(cat "$work/openbox.log")"
    sleep 0.1
  done
}

# The visible windows that xdotool search finds with ARGS, one a line;
# fails when there are none. A window destroyed while xdotool looks at it
# makes it die of the X error (BadWindow) rather than answer: it is asked
# again.
# Usage: visible ARGS...
visible() {
  local answer tries=0
  until answer=$(xdotool search --onlyvisible "$@" 2>&1); do
    [[ $answer == *"X Error"* ]] && ((++tries < 20)) || return 1
  done
  grep -x '[0-9]\+' <<<"$answer"
}

# Prints the first visible window that xdotool search finds with ARGS,
# asking until one shows or 30 s have passed.
# Usage: find_window ARGS...
find_window() {
  local found deadline=$((SECONDS + 30))
  until found=$(visible "$@" | head -n 1) && [[ -n $found ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
  echo "$found"
}

# The program's visible windows other than the WINDOWs: an open menu.
# Usage: others WINDOW...
others() {
  local shown
  shown=$(visible --pid "$pid") || return 1
  grep -vx "${@/#/-e}" <<<"$shown"
}

fail() {
  echo "$*" >&2
  # What was open then, by title.
  if [[ -n $pid ]]; then
    visible --pid "$pid" 2>/dev/null | while read -r shown; do
      echo "open: $(xdotool getwindowname "$shown" 2>/dev/null)" >&2
    done || true
  fi
  exit 1
}

# Waits up to 30 s for the command after WHAT to hold, while the program
# runs.
# Usage: wait_for WHAT COMMAND...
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

# Gives WINDOW the keyboard, no window manager running on the display to
# do it; WHAT names it when it does not take it.
# Usage: give_keyboard WINDOW WHAT
give_keyboard() {
  xdotool windowfocus --sync "$1"
  wait_for "$2 did not take the keyboard" focused "$1"
}

# Ends the program started as $pid.
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# Photographs WINDOW into SHOT until it is drawn (more than a few colours)
# and two photographs in a row are the same: a window is mapped before it
# is painted, and a slow machine, or one under AddressSanitizer, gets the
# time it needs. Leaves in $shots how many it took.
# Usage: photograph WINDOW SHOT WHAT
photograph() {
  local previous="" picture colours deadline=$((SECONDS + 30))
  shots=0
  while :; do
    import -window "$1" "$2"
    ((++shots))
    colours=$(identify -format '%k' "$2")
    picture=$(identify -format '%#' "$2")
    ((colours >= 16)) && [[ $picture == "$previous" ]] && return
    if ((SECONDS >= deadline)); then
      ((colours >= 16)) || fail "after 30 s the photograph of $3 has only $colours colours: it was not drawn"
      fail "after 30 s $3 still looked different from one photograph to the next"
    fi
    previous=$picture
    sleep 0.1
  done
}
