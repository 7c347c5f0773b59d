#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus and then for a bounded number of inputs, in a
# scratch corpus, so that nothing it finds is written into the repository's seeds.
# Usage: run.sh TARGET SEEDS [libFuzzer options...]
set -euo pipefail
target=$1 seeds=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$target" -artifact_prefix="$scratch/" -print_final_stats=1 "$@" "$scratch" "$seeds" 2>"$scratch/log" || {
  tail -40 "$scratch/log" >&2
  for crash in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-*; do
    [ -e "$crash" ] && { echo "failing input ($crash):" >&2; od -A x -t x1z "$crash" | head -20 >&2; }
  done
  exit 1
}
grep -E '^(Done|stat::number_of_executed_units)' "$scratch/log" || true
