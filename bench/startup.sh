#!/usr/bin/env bash
# Time from process start to the window's first paint, and resident memory then.
# Usage: bench/startup.sh build/startup-bench [runs]
set -euo pipefail
bench=$(readlink -f "$1")
runs=${2:-10}
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bench" "$work/"  # its own folder: no settings file of the user is read

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 10))
until xdpyinfo -display ":$n" >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done

total_ms=0; worst_ms=0; worst_rss=0
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  result=$(DISPLAY=":$n" "$work/$(basename "$bench")")
  shown=$(awk '/shown_ns/ {print $2}' <<<"$result")
  rss=$(awk '/rss_kib/ {print $2}' <<<"$result")
  ms=$(( (shown - start) / 1000000 ))
  total_ms=$((total_ms + ms))
  [ $ms -gt $worst_ms ] && worst_ms=$ms
  [ "$rss" -gt $worst_rss ] && worst_rss=$rss
done
echo "start to window shown: mean $((total_ms / runs)) ms, worst $worst_ms ms over $runs runs (aim: < 250 ms)"
echo "resident memory after start: worst $((worst_rss / 1024)) MiB (aim: < 45 MiB)"
