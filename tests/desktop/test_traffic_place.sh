#!/usr/bin/env bash
# The traffic window under a window manager that frames it (openbox), on screens of 1920x1080
# and 1280x1024: it opens beside the main window, its whole frame on the screen, clear of the
# main window where the screen has room; closed with the program, it opens where it was left.
# Usage: tests/desktop/test_traffic_place.sh PROGRAM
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

# main PID / traffic PID: the window id of the program's main window, or of its other one.
main() { xdotool search --all --onlyvisible --pid "$1" --name '^VEZIZOreza$' 2>/dev/null | head -1; }
traffic() {
  local id m
  m=$(main "$1")
  for id in $(xdotool search --all --onlyvisible --pid "$1" --name '.' 2>/dev/null); do
    [ "$id" = "$m" ] || { echo "$id"; return; }
  done
}
frame() { frame_of "$1"; }
traffic_framed() { [ -n "$(frame "$(traffic "$1")")" ]; }
# settled PID: the traffic window's frame is where it was a moment ago.
settled() {
  local a b
  a=$(frame "$(traffic "$1")")
  sleep 0.3
  b=$(frame "$(traffic "$1")")
  [ -n "$a" ] && [ "$a" = "$b" ]
}

# run SIZE: starts the program in its own folder on a fresh screen of SIZE under openbox, opens
# the traffic window with Ctrl+T, and sets pid, main_frame, traffic_frame.
run() {
  xvfb_start "$1" || fail "no Xvfb at $1"
  export DISPLAY=$XVFB_DISPLAY
  start_openbox "$work" || fail "openbox did not start"
  env XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" "$work/vezizoreza" 2>/dev/null &
  pid=$!
  pids+=("$pid")
  wait_until 20 bash -c "[ -n \"\$(xprop -id \"\$(xdotool search --all --onlyvisible --pid $pid --name '^VEZIZOreza$' | head -1)\" _NET_FRAME_EXTENTS 2>/dev/null | grep =)\" ]" ||
    fail "no framed main window at $1"
  sleep 0.5
  xdotool windowactivate --sync "$(main "$pid")" key ctrl+t
  wait_until 20 traffic_framed "$pid" || fail "Ctrl+T opened no framed traffic window at $1"
  wait_until 10 settled "$pid" || fail "the traffic window does not settle at $1"
  main_frame=$(frame "$(main "$pid")")
  traffic_frame=$(frame "$(traffic "$pid")")
  read -r sw sh <<<"$(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')"
}
# on_screen X Y W H: wholly on the screen.
on_screen() { [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le "$sw" ] && [ $(($2 + $4)) -le "$sh" ]; }
# apart X1 Y1 W1 H1 X2 Y2 W2 H2: the two rectangles share no pixel.
apart() { [ $(($1 + $3)) -le "$5" ] || [ $(($5 + $7)) -le "$1" ] || [ $(($2 + $4)) -le "$6" ] || [ $(($6 + $8)) -le "$2" ]; }
# stop: closes the main window as the user does, and waits for the program to end.
stop() {
  xdotool windowactivate --sync "$(main "$pid")" key alt+F4
  WAIT_WHILE="" wait_until 10 bash -c "! kill -0 $pid" || fail "the program did not end on Alt+F4"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
  xvfb_stop
}

mkdir -m 700 "$work/run"
cp "$program" "$work/vezizoreza" # its own folder: its settings go there

run 1920x1080
# shellcheck disable=SC2086
on_screen $traffic_frame || fail "the traffic window $traffic_frame is not wholly on the ${sw}x$sh screen"
# shellcheck disable=SC2086
apart $main_frame $traffic_frame || fail "the traffic window $traffic_frame covers the main window $main_frame"
# Moved by the user, it is kept where it was put.
xdotool windowmove "$(traffic "$pid")" 60 40
wait_until 10 bash -c "[ \"\$(xwininfo -id $(traffic "$pid") | awk '/Absolute upper-left X:/ {print \$NF}')\" -lt 100 ]" ||
  fail "the traffic window did not move"
wait_until 10 settled "$pid" || fail "the moved traffic window does not settle"
first=$(frame "$(traffic "$pid")")
stop
grep -q '^Geometry=' "$work/modbus_cfg.ini" || fail "no [Traffic] Geometry kept: $(cat "$work/modbus_cfg.ini")"
run 1920x1080
[ "$traffic_frame" = "$first" ] || fail "the traffic window opened at $traffic_frame, not where it was left: $first"
stop

rm -f "$work/modbus_cfg.ini"
run 1280x1024
# shellcheck disable=SC2086
on_screen $traffic_frame || fail "the traffic window $traffic_frame is not wholly on the ${sw}x$sh screen"
stop
echo "traffic place: beside the main window and clear of it at 1920x1080, wholly on screen at 1280x1024, where it was left on the next start"
