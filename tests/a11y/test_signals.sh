#!/usr/bin/env bash
# A logout, a shutdown, Ctrl-C or a closed terminal: the window, with its port open and a field
# typed into, gets SIGTERM, SIGINT or SIGHUP. It saves the field, closes the port, removes its
# lock file and exits with 0. A save that fails then goes to stderr, and the exit code is 1.
# Under a private Xvfb and D-Bus session, driven through the accessibility bus.
# Usage: tests/a11y/test_signals.sh PROGRAM SLAVE
set -euo pipefail
. "$(dirname "$0")/bus-test-lib.sh"
fail() {
  echo "FAIL: $*" >&2
  [ ! -s "$work/stderr" ] || sed 's/^/  program: /' "$work/stderr" >&2
  exit 1
}
robot() { /usr/bin/python3 scripts/bus_robot.py "$@"; }

settings="$work/demo/modbus_cfg.ini"
terminal=$(readlink -f "$work/demo/ttyDEMO")
locks=/run/lock
[ -d "$locks" ] || locks=/var/lock
name=${terminal#/dev/}
lock="$locks/LCK..${name//\//_}"

start() {
  ASAN_OPTIONS=detect_leaks=0 "$DEMO_EXE" 2>"$work/stderr" &
  app_pid=$!
}
# stop SIGNAL: sets code to the program's exit code once it has ended.
stop() {
  kill "-$1" "$app_pid"
  WAIT_WHILE="" wait_until 20 bash -c "! kill -0 $app_pid" || fail "SIG$1 did not end the program"
  code=0
  wait "$app_pid" || code=$?
  app_pid=""
}

for signal in TERM INT HUP; do
  printf '[Ports]\nCOM1=%s\n' "$work/demo/ttyDEMO" >"$settings"
  start
  robot press 打开串口 || fail "SIG$signal: 打开串口"
  robot wait-enabled 关闭串口 || fail "SIG$signal: the port did not open"
  [ -f "$lock" ] || fail "SIG$signal: no lock file $lock while the port is open"
  robot set-text "03H 寄存器地址" "00$signal" || fail "SIG$signal: typing"
  stop "$signal"
  [ "$code" = 0 ] || fail "SIG$signal: exit code $code"
  grep -qx "RegAddr=00$signal" "$settings" || fail "SIG$signal: the field was not saved: $(cat "$settings")"
  [ ! -e "$lock" ] || fail "SIG$signal: the lock file $lock stayed"
done

# Nobody is there to answer a box: a save that fails is said on stderr, and the program ends.
chmod 444 "$settings"
start
robot wait-enabled 打开串口 || fail "the window did not come up"
stop TERM
[ "$code" = 1 ] || fail "a failed save under SIGTERM: exit code $code"
grep -qF "Unable to write to $settings." "$work/stderr" || fail "a failed save under SIGTERM said nothing on stderr"
# A box that waits for its answer, here of a port that will not open, is closed by the signal,
# which ends the program as it always does.
chmod 644 "$settings"
printf '[Ports]\nCOM1=%s\n' "$work/demo/gone" >"$settings"
start
robot wait-enabled 打开串口 || fail "the window did not come up"
robot press 打开串口 &  # its answer may wait for the box
presser=$!
WAIT_WHILE="" wait_until 20 grep -qF "$work/demo/gone" "$work/stderr" || fail "no box for a port that will not open"
stop TERM
[ "$code" = 0 ] || fail "SIGTERM with a box up: exit code $code"
grep -q '^PortNo=' "$settings" || fail "SIGTERM with a box up: nothing saved: $(cat "$settings")"
wait "$presser" || true
echo "signals: SIGTERM, SIGINT and SIGHUP saved the field and removed the lock; a failed save gave exit code 1; a box up did not hold the end"
