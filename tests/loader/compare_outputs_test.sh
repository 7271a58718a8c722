#!/usr/bin/env bash
# Usage: compare_outputs_test.sh COMPARE_OUTPUTS.SH
# The comparison of two runs on doctored outputs: each case is a run A, the
# reference B and, where given, B's spread, and whether they must agree.
set -u
compare=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ref='case readme
ok
delta 0.0039918367965178685
sitepi 0.5 1e-08 -2.25
error: Expect vector of size 4 for U'
# Only the delta is sensitive to rounding.
spread='-
-
delta 8.5e-06
sitepi 0 0 0
-'

failures=0
# check NAME WANT(agree|differ) A [SPREAD]
check() {
  local name=$1 want=$2
  printf '%s\n' "$3" > "$work/a"
  printf '%s\n' "$ref" > "$work/b"
  local args=("$work/a" "$work/b")
  if [ $# -ge 4 ]; then
    printf '%s\n' "$4" > "$work/s"
    args+=("$work/s")
  fi
  local got=agree
  bash "$compare" "${args[@]}" > "$work/out" 2>&1 || got=differ
  if [ "$got" = "$want" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: the runs $got"
    sed 's/^/  | /' "$work/out"
    failures=$((failures + 1))
  fi
}

check "the same output" agree "$ref"
check "a number 1e-13 off" agree "${ref/0.0039918367965178685/0.0039918367965182677}"
check "a number 1e-10 off" differ "${ref/0.0039918367965178685/0.0039918367969}"
check "a number 1e-15 off" agree "${ref/1e-08/1.0000001e-08}"
check "a small number 1e-13 off" differ "${ref/1e-08/1.00001e-08}"
check "a sensitive number within its spread" agree \
  "${ref/0.0039918367965178685/0.004}" "$spread"
check "a sensitive number beyond its spread" differ \
  "${ref/0.0039918367965178685/0.00401}" "$spread"
check "a number whose spread is 0" differ "${ref/-2.25/-2.2500001}" "$spread"
check "another error text" differ "${ref/size 4/size 5}"
check "another number in a text, with spreads" differ "${ref/size 4/size 5}" \
  "$spread"
check "a spread on another label" differ "${ref/0.0039918367965178685/0.004}" \
  "${spread/delta/count}"
check "another label" differ "${ref/sitepi/siteb}"
check "a number for a text" differ "${ref/ok/0}"
check "a line missing" differ "$(head -n 4 <<< "$ref")"
check "a line more" differ "$ref
ok"
check "a number missing" differ "${ref/ -2.25/}"
check "no output" differ ""

echo "compare_outputs_test: $failures failed"
[ $failures -eq 0 ]
