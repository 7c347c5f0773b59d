# Sourced by the shell scripts that wait for something: one wait, always with a deadline.

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, for at most SECONDS; fails when
# the deadline passes first. Set WAIT_WHILE to a process id to stop waiting as soon as that
# process is gone (a server that died will not come up).
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ -n "${WAIT_WHILE:-}" ] && ! kill -0 "$WAIT_WHILE" 2>/dev/null; then return 1; fi
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
