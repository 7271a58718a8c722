#!/usr/bin/env bash
# Usage: loader_test.sh LOADER MODULE [REFERENCE-LOADER REFERENCE-MODULE]
# Runs the stand-in loader on the module: it must load, refuse too few
# arguments with the command's text and run the sweep. With a reference,
# the two runs must print the same texts and numbers equal to 1e-12
# relative (builds with other BLAS and other word sizes differ by ~1e-13),
# or 1e-14 absolute for numbers that cancel to near zero.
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
if ! awk -v rel=1e-12 -v abs=1e-14 '
  function num(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
  function absv(v) { return v < 0 ? -v : v }
  NR == FNR { a[FNR] = $0; na = FNR; next }
  {
    nb = FNR
    if (!(FNR in a)) { print "extra line: " $0; bad = 1; next }
    na_f = split(a[FNR], fa, " "); nb_f = split($0, fb, " ")
    if (na_f != nb_f) { print "line " FNR " differs: " a[FNR] " | " $0; bad = 1; next }
    for (k = 1; k <= na_f; ++k) {
      if (num(fa[k]) && num(fb[k])) {
        d = absv(fa[k] - fb[k]); s = absv(fa[k]) > absv(fb[k]) ? absv(fa[k]) : absv(fb[k])
        if (d > rel * s && d > abs) { print "line " FNR " field " k ": " fa[k] " vs " fb[k]; bad = 1 }
      } else if (fa[k] != fb[k]) { print "line " FNR " differs: " a[FNR] " | " $0; bad = 1; break }
    }
  }
  END { if (na != nb) { print "line counts " na " and " nb; bad = 1 } exit bad }
' <(printf '%s\n' "$out") <(printf '%s\n' "$ref"); then
  echo "FAIL $2 against $4"
  exit 1
fi
echo "ok   $2 agrees with $4"
