#!/usr/bin/env bash
# Usage: loader_test.sh [--wine WINE PREFIX] [--condition OPTIONS]...
#                       LOADER MODULE [REFERENCE-LOADER REFERENCE-MODULE]
# Runs the stand-in loader on the module: the table of calls
# (tests/loader/CallTable.cpp) must run without breaking the host's
# contract (the loader's exit status), with the command's argument errors
# and successful sweeps among its outcomes, and a Linux module must tell
# its version.
# - Each --condition gives loader options under which a host may call (its
#   x87 precision, the stack's or the arrays' alignment): the output must
#   be the plain run's, bit for bit.
# - With a reference (a 64-bit build's loader and module), the plain run
#   must agree with the reference's as compare_outputs.sh says, the
#   reference's measured spread (--spread) bounding the numbers that are
#   sensitive to rounding.
# --wine: the loader is a Windows program, run by WINE in the wine prefix
# PREFIX, which is this test's own (made on first use, ~5 s, and its
# wineserver stopped at the end; no other server is touched). MODULE is
# handed to it by its Windows path.
set -uo pipefail
here=$(dirname "$0")
wine=()
prefix=
conditions=()
while [ $# -gt 0 ]; do
  case "$1" in
    --wine) wine=("$2"); prefix=$3; shift 3 ;;
    --condition) conditions+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
loader=$1 module=$2
work=$(mktemp -d)

finish() {
  [ ${#wine[@]} -eq 0 ] || "$(dirname "$(command -v "${wine[0]}")")/wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

module_arg=$module
if [ ${#wine[@]} -gt 0 ]; then
  export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
  # No display, and no prompt to install Mono or Gecko.
  unset DISPLAY WAYLAND_DISPLAY
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    if ! "$(dirname "$(command -v "${wine[0]}")")/wineboot" -i >"$work/wineboot.log" 2>&1; then
      echo "FAIL: wineboot could not make the prefix $prefix"
      cat "$work/wineboot.log"
      exit 1
    fi
  fi
  # Drive Z: is the root.
  module_arg="Z:${module//\//\\}"
fi

# run NAME LOADER-OPTIONS...: the loader's output in $work/NAME.
run() {
  local name=$1
  shift
  "${wine[@]}" "$loader" "$@" "$module_arg" >"$work/$name.raw" 2>"$work/$name.err"
  local rc=$?
  tr -d '\r' < "$work/$name.raw" > "$work/$name"
  if [ $rc -ne 0 ]; then
    echo "FAIL $name run: the loader ended with status $rc"
    cat "$work/$name.err"
    tail -n 5 "$work/$name"
    return 1
  fi
}

status=0
if run plain; then
  grep -q "^error: " "$work/plain" && grep -qx "ok" "$work/plain" ||
    { echo "FAIL: no argument error or no sweep returned"; status=1; }
  [ ${#wine[@]} -gt 0 ] || grep -qx "version: MATLAB R13 native" "$work/plain" ||
    { echo "FAIL: no version line"; status=1; }
else
  status=1
fi
for options in "${conditions[@]}"; do
  # shellcheck disable=SC2086 # the options are words
  run "$options" $options || { status=1; continue; }
  if cmp -s "$work/plain" "$work/$options"; then
    echo "ok   $options: the plain run's output, bit for bit"
  else
    echo "FAIL $options: not the plain run's output"
    diff "$work/plain" "$work/$options" | head -n 10
    status=1
  fi
done
if [ $# -lt 4 ]; then
  [ $status -ne 0 ] || echo "ok   $module (no reference given)"
  exit $status
fi

# The reference's output and spread; a DLL has no version line.
ref_loader=$3 ref_module=$4
if ! "$ref_loader" "$ref_module" > "$work/ref" ||
   ! "$ref_loader" --spread "$ref_module" > "$work/spread"; then
  echo "FAIL: the reference loader failed on $ref_module"
  exit 1
fi
for f in plain ref spread; do
  grep -v '^version:' "$work/$f" > "$work/$f.cmp"
done
if bash "$here/compare_outputs.sh" "$work/plain.cmp" "$work/ref.cmp" \
     "$work/spread.cmp"; then
  echo "ok   $module agrees with $ref_module"
else
  echo "FAIL $module against $ref_module"
  status=1
fi
exit $status
