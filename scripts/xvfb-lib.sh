# Sourced by the scripts that need a private X server: xvfb_start starts Xvfb on a free display
# and waits until it answers; xvfb_stop stops it by its id.

# xvfb_start [WxH]: sets XVFB_DISPLAY (":N") and XVFB_PID; the screen is 1024x768 unless
# given. Xvfb itself picks a free display and names it once it takes connections, so runs side
# by side never race for one.
xvfb_start() {
  local folder ready n=""
  # The pipe goes in a folder of our own: a name merely picked in /tmp could be taken first.
  folder=$(mktemp -d)
  ready="$folder/ready"
  mkfifo -m 600 "$ready"
  # -noreset: without it the server resets when its last client leaves.
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 10 n <"$ready" || true
  rm -rf "$folder"
  if [ -z "$n" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  XVFB_DISPLAY=":$n"
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  XVFB_PID=""
}
