# Sourced at the top of the bus tests, with the test's own arguments PROGRAM SLAVE: the rest of
# the script runs in a private D-Bus session, under a private Xvfb with the accessibility bus,
# from the top of the tree, with the program copied into the demo folder $work/demo ($DEMO_EXE)
# beside the virtual slave. The program the test starts is app_pid; all of it goes at exit.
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
  [ -z "$app_pid" ] || kill -KILL "$app_pid" 2>/dev/null || true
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
