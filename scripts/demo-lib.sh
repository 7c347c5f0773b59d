# Sourced by scripts/demo and scripts/screenshot: a demo folder with its own copy of the
# program, the virtual slave on a fixed link in it, and a settings file that maps COM1 to the
# slave with a ready read in every group. The user's own settings file is never touched.
# shellcheck source=wait-lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wait-lib.sh"

# demo_start FOLDER PROGRAM SLAVE: sets DEMO_EXE and SLAVE_PID.
demo_start() {
  local folder=$1 program=$2 slave=$3
  mkdir -p "$folder"
  folder=$(cd "$folder" && pwd)
  cp "$program" "$folder/vezizoreza"
  DEMO_EXE="$folder/vezizoreza"
  # The icons the build rendered, where the program looks beside itself: the window's and the
  # task bar's icon is the menu entry's, not Qt's own.
  local icons
  icons="$(dirname "$program")/packaging/icons"
  if [ -d "$icons" ]; then
    mkdir -p "$folder/packaging"
    rm -rf "$folder/packaging/icons"
    cp -r "$icons" "$folder/packaging/icons"
  fi
  local link="$folder/ttyDEMO"
  local out="$folder/rtu-slave.out"
  "$slave" --link "$link" >"$out" 2>"$folder/rtu-slave.log" &
  SLAVE_PID=$!
  if ! WAIT_WHILE=$SLAVE_PID wait_until 10 test -s "$out"; then
    echo "demo: the virtual slave did not start (see $folder/rtu-slave.log)" >&2
    return 1
  fi
  # The ready requests are those a first start of the installed program reads.
  {
    printf '; The demo'"'"'s own settings: COM1 is the virtual slave (make demo writes this file anew).\n'
    printf '[Ports]\nCOM1=%s\n[Main]\nPortNo=1\nBaud=12\n' "$link"
    grep -v '^;' "$(dirname "${BASH_SOURCE[0]}")/../packaging/modbus_cfg.ini"
  } >"$folder/modbus_cfg.ini"
}

# demo_stop: stops the slave this script started, by its id.
demo_stop() {
  if [ -n "${SLAVE_PID:-}" ] && kill -0 "$SLAVE_PID" 2>/dev/null; then
    kill -TERM "$SLAVE_PID" 2>/dev/null || true
    wait "$SLAVE_PID" 2>/dev/null || true
  fi
  SLAVE_PID=""
}
