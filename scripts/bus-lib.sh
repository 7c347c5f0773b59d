# Sourced by the scripts that read or drive the window through the accessibility bus, as a
# screen reader does (scripts/bus_robot.py does the reading and driving).
# shellcheck source=wait-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait-lib.sh"

# bus_session COMMAND...: runs the calling script again inside a private D-Bus session, once,
# so neither the user's session nor another run's bus is touched. Call it with "$0" "$@".
bus_session() {
  if [ -z "${IN_PRIVATE_BUS:-}" ]; then
    # The daemons' own notes (a descriptor limit they may not raise, each service they start,
    # the registry's greeting) are not news.
    IN_PRIVATE_BUS=1 exec dbus-run-session -- "$@" \
      2> >(grep -Ev 'Failed to set fd limit|Activating service|Successfully activated|SpiRegistry daemon is running' >&2)
  fi
}

# bus_start: the accessibility bus in this session; Qt programs started afterwards are on it.
bus_start() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  BUS_LAUNCHER_PID=$!
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  if ! WAIT_WHILE=$BUS_LAUNCHER_PID wait_until 10 bus_is_up; then
    echo "the accessibility bus did not start" >&2
    return 1
  fi
}

# Asked without starting it: a call to the bus itself would have D-Bus start a second one.
bus_is_up() {
  dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}

bus_stop() {
  if [ -n "${BUS_LAUNCHER_PID:-}" ]; then
    kill "$BUS_LAUNCHER_PID" 2>/dev/null || true
    wait "$BUS_LAUNCHER_PID" 2>/dev/null || true
  fi
  BUS_LAUNCHER_PID=""
}
