#!/usr/bin/env bash
# The main job: installs what is missing, builds build/ with the Octave
# modules, then runs examples/main.m in octave-cli with build/ on the path;
# until that example exists, the Octave smoke test stands in for it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
export OPENBLAS_NUM_THREADS=1
cmake -S "$root" -B build -DCORVASH_OCTAVE=ON
cmake --build build -j"$(nproc 2>/dev/null || echo 4)"

export CORVASH_BUILD_DIR="$root/build"
octave=(octave-cli --no-history -q --norc)
if [ -f examples/main.m ]; then
  echo "main: examples/main.m"
  exec "${octave[@]}" --eval \
    "addpath('$root/build'); run('$root/examples/main.m');"
else
  echo "main: examples/main.m does not exist yet; running the smoke test"
  exec "${octave[@]}" "$root/tests/octave/smoke_test.m"
fi
