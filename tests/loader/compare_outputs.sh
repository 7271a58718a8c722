#!/usr/bin/env bash
# Usage: compare_outputs.sh A B
# Two runs' outputs (loader or host): the same lines, the same texts, and
# numbers equal to 1e-12 relative (builds with other BLAS and other word
# sizes differ by ~1e-13), or 1e-14 absolute for numbers that cancel to
# near zero.
awk -v rel=1e-12 -v abs=1e-14 '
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
' "$1" "$2"
