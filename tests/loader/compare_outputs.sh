#!/usr/bin/env bash
# Usage: compare_outputs.sh A B [BOUNDS]
# Two runs' outputs (loader or host): the same lines, the same texts, and
# numbers equal to 1e-12 relative (builds with other BLAS and other word
# sizes differ by ~1e-13), or 1e-14 absolute for numbers that cancel to
# near zero.
# BOUNDS has B's lines with each number replaced by its measured spread
# (corvash_mex_loader --spread: how far the number moves, summed over the
# one-ulp moves of every element of its case's X and U), each text line by
# "-". A number that rounding moves that far (it is sensitive to rounding)
# may differ by up to its spread instead; a spread applies only on a line
# with B's label. Then a last line tells how many numbers took their
# spread, and the largest share of it that a difference took.
awk -v rel=1e-12 -v abs=1e-14 -v bounds="${3-}" '
  function num(s) { return s ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
  function absv(v) { return v < 0 ? -v : v }
  FILENAME == ARGV[1] { a[FNR] = $0; na = FNR; next }
  {
    nb = FNR
    if (bounds != "") {
      if ((getline bl < bounds) <= 0) bl = ""
      split(bl, fs, " ")
    }
    if (!(FNR in a)) { print "extra line: " $0; bad = 1; next }
    na_f = split(a[FNR], fa, " "); nb_f = split($0, fb, " ")
    if (na_f != nb_f) { print "line " FNR " differs: " a[FNR] " | " $0; bad = 1; next }
    for (k = 1; k <= na_f; ++k) {
      if (num(fa[k]) && num(fb[k])) {
        ++numbers
        d = absv(fa[k] - fb[k]); s = absv(fa[k]) > absv(fb[k]) ? absv(fa[k]) : absv(fb[k])
        if (d <= rel * s || d <= abs) continue
        if (bounds != "" && fs[1] == fb[1] && num(fs[k]) && d <= fs[k] + 0) {
          ++spread
          if (d / fs[k] > share) share = d / fs[k]
          continue
        }
        print "line " FNR " field " k ": " fa[k] " vs " fb[k] (bounds != "" ? " (spread " fs[k] ")" : "")
        ++failed; bad = 1
      } else if (fa[k] != fb[k]) { print "line " FNR " differs: " a[FNR] " | " $0; bad = 1; break }
    }
  }
  END {
    if (na != nb) { print "line counts " na + 0 " and " nb + 0; bad = 1 }
    if (bounds != "")
      printf "compared %d numbers: %d within 1e-12, %d beyond it within their spread (at most %.3g of it)\n", numbers, numbers - spread - failed, spread, share
    exit bad
  }
' "$1" "$2"
