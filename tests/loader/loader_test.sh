#!/usr/bin/env bash
# Usage: loader_test.sh LOADER MODULE [REFERENCE-LOADER REFERENCE-MODULE]
# Runs the stand-in loader on the module: it must load, refuse too few
# arguments with the command's text and run the sweep. With a reference,
# the two runs must agree as compare_outputs.sh says.
set -u
run() {
  local out
  if ! out=$("$1" "$2" 2>&1); then
    echo "FAIL $2: the loader failed"
    printf '%s\n' "$out"
    exit 1
  fi
  printf '%s\n' "$out"
}
out=$(run "$1" "$2") || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
grep -qx "version: MATLAB R13 native" <<< "$out" ||
  { echo "FAIL: no version line"; exit 1; }
grep -q "^error: .*" <<< "$out" || { echo "FAIL: no argument error"; exit 1; }
grep -qx "ok" <<< "$out" || { echo "FAIL: the sweep did not return"; exit 1; }
[ $# -ge 4 ] || { echo "ok   $2 (no reference given)"; exit 0; }

ref=$(run "$3" "$4") || { printf '%s\n' "$ref"; exit 1; }
if ! bash "$(dirname "$0")/compare_outputs.sh" <(printf '%s\n' "$out") \
     <(printf '%s\n' "$ref"); then
  echo "FAIL $2 against $4"
  exit 1
fi
echo "ok   $2 agrees with $4"
