#!/usr/bin/env bash
# Time from process start to the window's first paint, and resident memory then.
# Usage: bench/startup.sh build/startup-bench [runs]
set -euo pipefail
bench=$(readlink -f "$1")
runs=${2:-10}
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
export XDG_CACHE_HOME="$work/cache"  # where the choice of faces is kept
trap 'xvfb_stop; rm -rf "$work"' EXIT
cp "$bench" "$work/"  # its own folder: no settings file of the user is read

xvfb_start || exit 1

# measure RUNS [fresh|first-face|copied]: starts the program RUNS times, with no kept choice of
# faces each time (fresh), with the faces unfitted (first-face), each time a new copy of it in a
# folder of its own with the choice kept (copied), or else with the choice kept; sets mean_ms,
# worst_ms and worst_rss.
measure() {
  local total=0 i start result shown rss ms args=() exe
  [ "${2:-}" != first-face ] || args=(--first-face)
  worst_ms=0; worst_rss=0
  for i in $(seq "$1"); do
    [ "${2:-}" != fresh ] || rm -rf "$XDG_CACHE_HOME"
    exe="$work/$(basename "$bench")"
    if [ "${2:-}" = copied ]; then
      mkdir -p "$work/copy$i"
      cp "$bench" "$work/copy$i/"
      exe="$work/copy$i/$(basename "$bench")"
    fi
    start=$(date +%s%N)
    result=$(DISPLAY="$XVFB_DISPLAY" "$exe" "${args[@]}")
    shown=$(awk '/shown_ns/ {print $2}' <<<"$result")
    rss=$(awk '/rss_kib/ {print $2}' <<<"$result")
    ms=$(( (shown - start) / 1000000 ))
    total=$((total + ms))
    [ $ms -gt $worst_ms ] && worst_ms=$ms
    [ "$rss" -gt $worst_rss ] && worst_rss=$rss
  done
  mean_ms=$((total / $1))
}

measure "$runs" fresh
echo "first start, the faces fitted to the texts and kept: mean $mean_ms ms, worst $worst_ms ms, $((worst_rss / 1024)) MiB"
measure "$runs" first-face
first_ms=$mean_ms first_rss=$worst_rss
echo "each family's first face as it is, unfitted: mean $mean_ms ms, worst $worst_ms ms, $((worst_rss / 1024)) MiB"
measure "$runs"
echo "start to window shown: mean $mean_ms ms, worst $worst_ms ms over $runs runs (aim: < 250 ms)"
echo "resident memory after start: worst $((worst_rss / 1024)) MiB (aim: < 45 MiB)"
echo "the kept choice beside the unfitted face: $((mean_ms - first_ms)) ms (aim: <= 5 ms), $((worst_rss - first_rss)) KiB (aim: <= 1024 KiB)"
warm_ms=$mean_ms
measure "$runs" copied
echo "a copy's first start, in a folder of its own: mean $mean_ms ms, worst $worst_ms ms, $((worst_rss / 1024)) MiB (aim: the warm start's $warm_ms ms within noise)"
# A settings file someone has let grow to 50 MB, most of it one section the program does not know.
{ printf '[Main]\nPortNo=3\n[Notes]\n'; head -c 52428800 /dev/zero | tr '\0' 'x'; printf '\n[Any]\nValue=01\n'; } \
  >"$work/modbus_cfg.ini"
measure 3
echo "start with a 50 MB settings file: mean $mean_ms ms, worst $worst_ms ms over 3 runs"
rm -f "$work/modbus_cfg.ini"

# The window's CPU while it stands idle, in the first 10 s after it is shown and in the 10 s
# after that: a window watching for its frame on a clock would cost more in the first.
program="$(dirname "$bench")/vezizoreza"
if [ -x "$program" ]; then
  mkdir -p "$work/idle"  # a folder of its own: the runtime folder has the window marks' folder by its name
  cp "$program" "$work/idle/"
  DISPLAY="$XVFB_DISPLAY" "$work/idle/vezizoreza" >/dev/null 2>&1 &
  pid=$!
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  hz=$(getconf CLK_TCK)
  sleep 1  # up and shown
  t0=$(ticks); sleep 10; t1=$(ticks); sleep 10; t2=$(ticks)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "idle window: $(( (t1 - t0) * 1000 / hz )) ms of CPU in the first 10 s after it is shown, $(( (t2 - t1) * 1000 / hz )) ms in the next 10 s"
fi
