#!/usr/bin/env bash
# Usage: check_dll_linkage.sh OBJDUMP DLL DEF-DIR
# Fails unless the DLL exports exactly what DEF-DIR/corvash.def lists and
# imports exactly from KERNEL32, msvcrt, libgcc_s_dw2-1 and the DLLs named
# by the LIBRARY lines of the other .def files in DEF-DIR.
set -u
objdump=$1 dll=$2 defs=$3
if ! dump=$("$objdump" -p "$dll" 2>&1); then
  echo "FAIL $dll: $dump"
  exit 1
fi
library() { sed -n 's/^LIBRARY[[:space:]]\+\([^[:space:]]*\).*/\1/p' "$1"; }
sorted() { tr ' ' '\n' | sed '/^$/d' | sort -f | tr '\n' ' '; }

want_exports=$(sed -n '/^EXPORTS/,$p' "$defs/corvash.def" | sed '1d; s/^[[:space:]]*//; s/[[:space:];].*//; /^$/d' | sorted)
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sorted)
want_imports="KERNEL32.dll msvcrt.dll libgcc_s_dw2-1.dll"
for def in "$defs"/*.def; do
  [ "$(basename "$def")" = corvash.def ] || want_imports="$want_imports $(library "$def")"
done
want_imports=$(sorted <<< "$want_imports")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$dump" | sorted)

status=0
if [ "$exports" != "$want_exports" ]; then
  echo "FAIL $dll: exports '$exports', expected '$want_exports'"
  status=1
fi
if [ "${imports,,}" != "${want_imports,,}" ]; then
  echo "FAIL $dll: imports '$imports', expected '$want_imports'"
  status=1
fi
[ $status -ne 0 ] || echo "ok   $dll: exports $exports; imports $imports"
exit $status
