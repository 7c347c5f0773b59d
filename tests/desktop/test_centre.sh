#!/usr/bin/env bash
# The window under a window manager that frames it with a title bar (openbox): the whole window,
# frame included, stands in the middle of the desktop, and a second copy's a step beside it.
# Usage: tests/desktop/test_centre.sh PROGRAM
set -euo pipefail
program=$(readlink -f "$1")
cd "$(dirname "$0")/../.."
. scripts/xvfb-lib.sh
. scripts/wait-lib.sh
. tests/desktop/frame-lib.sh
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
cp "$program" "$work/vezizoreza"  # its own folder: its settings go there

xvfb_start || fail "no Xvfb"
export DISPLAY=$XVFB_DISPLAY
start_openbox "$work" || fail "openbox did not start"

# client PID: the id of the program's window, once it is on the screen.
client() { xdotool search --all --onlyvisible --pid "$1" --name '^VEZIZOreza$' 2>/dev/null | head -1; }
# frame PID: "X Y W H" of that program's window with its frame.
frame() { frame_of "$(client "$1")"; }
framed() { [ -n "$(frame "$1")" ]; }
read -r sw sh <<<"$(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')"
# centred PID STEP: that program's framed window is STEP steps of 28 px down and right of the
# desktop's middle, to a pixel; it moves once more when its frame is known, so this is waited for.
centred() {
  local x y w h dx dy
  read -r x y w h <<<"$(frame "$1")"
  [ -n "${h:-}" ] || return 1
  dx=$((2 * (x - 28 * $2) + w - sw)) dy=$((2 * (y - 28 * $2) + h - sh))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

env XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" "$work/vezizoreza" 2>/dev/null &
first=$!
pids+=("$first")
wait_until 20 framed "$first" || fail "no framed window"
read -r _ _ w h <<<"$(frame "$first")"
[ "$h" -gt 642 ] || fail "openbox gave the window no title bar: ${w}x$h"
wait_until 10 centred "$first" 0 || fail "the framed window $(frame "$first") is not in the middle of the ${sw}x$sh desktop"
sleep 0.5
centred "$first" 0 || fail "the framed window moved away from the middle: $(frame "$first")"

# A second copy, still beside the first: a step down and right of it.
env XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" "$work/vezizoreza" 2>/dev/null &
second=$!
pids+=("$second")
wait_until 20 framed "$second" || fail "no second framed window"
wait_until 10 centred "$second" 1 ||
  fail "the second window stands at $(frame "$second"), the first at $(frame "$first")"

# Moved by the user, a window stays where it was put.
xdotool windowmove "$(client "$first")" 40 40
sleep 0.5
read -r x _ _ _ <<<"$(frame "$first")"
[ "$x" -lt 100 ] || fail "the window moved by the user went back to $(frame "$first")"
echo "centre: the framed window in the middle of the desktop, a second one a step beside it, a moved one where it was put"
