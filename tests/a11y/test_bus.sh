#!/usr/bin/env bash
# The window as a screen reader or a test robot has it: under a private Xvfb and D-Bus session
# with the accessibility bus, the program wired to the virtual slave, checked against
# controls.tsv and driven through the bus alone (tests/a11y/check_bus.py).
# Usage: tests/a11y/test_bus.sh PROGRAM SLAVE
set -euo pipefail
program=$(readlink -f "$1")
slave=$(readlink -f "$2")
cd "$(dirname "$0")/../.."
. scripts/bus-lib.sh
bus_session "$0" "$@"
. scripts/xvfb-lib.sh
. scripts/demo-lib.sh

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  demo_stop
  bus_stop
  xvfb_stop
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

xvfb_start
export DISPLAY=$XVFB_DISPLAY
bus_start
demo_start "$work/demo" "$program" "$slave"
# COM1 is the slave and nothing more: the 03H fields are empty until the bus fills them.
printf '[Ports]\nCOM1=%s\n' "$work/demo/ttyDEMO" >"$work/demo/modbus_cfg.ini"
ASAN_OPTIONS=detect_leaks=0 "$DEMO_EXE" &
app_pid=$!
/usr/bin/python3 tests/a11y/check_bus.py tests/a11y/controls.tsv
