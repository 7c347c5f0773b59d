#!/usr/bin/env bash
# Time from process start to the window's first paint, and resident memory then.
# Usage: bench/startup.sh build/startup-bench [runs]
set -euo pipefail
bench=$(readlink -f "$1")
runs=${2:-10}
. "$(dirname "$0")/../scripts/xvfb-lib.sh"
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
trap 'xvfb_stop; rm -rf "$work"' EXIT
cp "$bench" "$work/"  # its own folder: no settings file of the user is read

xvfb_start || exit 1

total_ms=0; worst_ms=0; worst_rss=0
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  result=$(DISPLAY="$XVFB_DISPLAY" "$work/$(basename "$bench")")
  shown=$(awk '/shown_ns/ {print $2}' <<<"$result")
  rss=$(awk '/rss_kib/ {print $2}' <<<"$result")
  ms=$(( (shown - start) / 1000000 ))
  total_ms=$((total_ms + ms))
  [ $ms -gt $worst_ms ] && worst_ms=$ms
  [ "$rss" -gt $worst_rss ] && worst_rss=$rss
done
echo "start to window shown: mean $((total_ms / runs)) ms, worst $worst_ms ms over $runs runs (aim: < 250 ms)"
echo "resident memory after start: worst $((worst_rss / 1024)) MiB (aim: < 45 MiB)"
