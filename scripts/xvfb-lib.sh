# Sourced by the scripts that need a private X server: xvfb_start finds a free display, starts
# Xvfb on it and waits until it answers; xvfb_stop stops it by its id.

# xvfb_start: sets XVFB_DISPLAY (":N") and XVFB_PID.
xvfb_start() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  XVFB_DISPLAY=":$n"
  # -noreset: without it the server resets when its last client leaves.
  Xvfb "$XVFB_DISPLAY" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  local deadline=$((SECONDS + 10))
  until xdpyinfo -display "$XVFB_DISPLAY" >/dev/null 2>&1; do
    if ! kill -0 "$XVFB_PID" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "Xvfb did not start on $XVFB_DISPLAY" >&2
      return 1
    fi
    sleep 0.05
  done
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  XVFB_PID=""
}
