#!/usr/bin/env bash
# The main job: installs what is missing, builds build/ with the Octave
# modules, then runs examples/main.m in octave-cli on that build. Its exit
# status is the example's: 0 when the fit converged (the picture goes to
# build/corvash_fit.png, or one line says which package it lacks).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
export OPENBLAS_NUM_THREADS=1
cmake -S "$root" -B build -DCORVASH_OCTAVE=ON
cmake --build build -j"$(nproc 2>/dev/null || echo 4)"

export CORVASH_BUILD_DIR="$root/build"
# gnuplot warns about the degree sign under a locale that is not UTF-8, as
# on a fresh root where none is set; C.UTF-8 is always there on Debian.
[ -n "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ] || export LANG=C.UTF-8
echo "main: examples/main.m"
exec octave-cli --no-history -q --norc "$root/examples/main.m"
