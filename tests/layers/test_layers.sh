#!/usr/bin/env bash
# The layer check against includes planted in a copy of the tree: each planted include fails it,
# naming the file and the include, and the tree as it stands passes.
# Usage: tests/layers/test_layers.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# check [FILE|INCLUDE ...]: a copy of the tree with each INCLUDE added to its FILE; the check's
# output and exit code.
check() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts"
  cp -r "$top/src" "$work/tree/"
  cp "$top/scripts/check-layers" "$work/tree/scripts/"
  local planted file include
  for planted in "$@"; do
    IFS='|' read -r file include _ <<<"$planted"
    printf '#include "%s"\n' "$include" >>"$work/tree/$file"
  done
  git -C "$work/tree" init -q
  git -C "$work/tree" add -A
  set +e
  out=$("$work/tree/scripts/check-layers" 2>&1)
  code=$?
  set -e
}

check
[ "$code" -eq 0 ] || fail "the tree as it stands: $out"

cases=(
  "src/window/Unit1.cpp|comm/CommPort_p.h|a private header of comm is for comm alone"
  "src/vcl/Forms.cpp|comm/CommPort.h|vcl may use only vcl"
  "src/modbus/Crc16.cpp|vcl/System.h|modbus may use only modbus"
  "src/comm/CommPort.cpp|window/Unit1.h|comm may use only comm, vcl"
)
check "${cases[@]}"
[ "$code" -eq 1 ] || fail "the planted includes passed the check"
for c in "${cases[@]}"; do
  IFS='|' read -r file include why <<<"$c"
  grep -qF "layers: $file includes \"$include\": $why" <<<"$out" || fail "$include in $file is not named: $out"
done
grep -qF "layers: ${#cases[@]} include(s) against the arrows" <<<"$out" || fail "another count of faults: $out"
echo "layers: every planted include fails the check, naming its file and include"
