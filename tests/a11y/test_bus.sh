#!/usr/bin/env bash
# The window as a screen reader or a test robot has it: under a private Xvfb and D-Bus session
# with the accessibility bus, the program wired to the virtual slave, checked against
# controls.tsv and driven through the bus alone (tests/a11y/check_bus.py).
# Usage: tests/a11y/test_bus.sh PROGRAM SLAVE
set -euo pipefail
. "$(dirname "$0")/bus-test-lib.sh"
# COM1 is the slave and nothing more: the 03H fields are empty until the bus fills them.
printf '[Ports]\nCOM1=%s\n' "$work/demo/ttyDEMO" >"$work/demo/modbus_cfg.ini"
ASAN_OPTIONS=detect_leaks=0 "$DEMO_EXE" &
app_pid=$!
/usr/bin/python3 tests/a11y/check_bus.py tests/a11y/controls.tsv
