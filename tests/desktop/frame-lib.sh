# Sourced by the tests that run the window under a window manager that frames it (openbox).

# start_openbox FOLDER: openbox on $DISPLAY with its own defaults in FOLDER, not those of whoever
# runs the test; its process id goes into the caller's array `pids`. Fails when it does not come up.
start_openbox() {
  HOME="$1" XDG_CONFIG_HOME="$1/config" openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  wait_until 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}

# frame_of ID: "X Y W H" of the window ID with the frame openbox put round it
# (_NET_FRAME_EXTENTS); nothing while it has none.
frame_of() {
  local extents info
  [ -n "$1" ] || return 0
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  [ -n "$extents" ] || return 0
  info=$(xwininfo -id "$1")
  awk -v e="$extents" '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { split(e, f, ","); print x - f[1], y - f[3], w + f[1] + f[2], h + f[3] + f[4] }' <<<"$info"
}
