# Sourced by the scripts that read or drive the window through the accessibility bus, as a
# screen reader does (scripts/bus_robot.py does the reading and driving).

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
  local deadline=$((SECONDS + 10))
  # Asked without starting it: a call to the bus itself would have D-Bus start a second one.
  until dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; do
    if ! kill -0 "$BUS_LAUNCHER_PID" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "the accessibility bus did not start" >&2
      return 1
    fi
    sleep 0.05
  done
}

bus_stop() {
  if [ -n "${BUS_LAUNCHER_PID:-}" ]; then
    kill "$BUS_LAUNCHER_PID" 2>/dev/null || true
    wait "$BUS_LAUNCHER_PID" 2>/dev/null || true
  fi
  BUS_LAUNCHER_PID=""
}
