#!/usr/bin/env bash
# Usage: check_mex_linkage.sh MODULE
# Fails unless the module, built with static numerical libraries, leaves
# to the host only the host functions (mx*, mex*) and glibc's (versioned
# GLIBC_*, or weak), and needs no library but libc, libm and the dynamic
# loader: GSL, BLAS, LAPACK, the C++ and the Fortran runtime are inside.
set -u
mod=$1
status=0
bad=$(nm -D --undefined-only --with-symbol-versions "$mod" |
  awk '$1 == "w" || $1 == "v" { next }
       { name = $2 }
       name ~ /^(mx|mex)[A-Za-z0-9_]*$/ { next }
       name ~ /@GLIBC_[0-9.]+$/ { next }
       { printf " %s", name }')
if [ -n "$bad" ]; then
  echo "FAIL $mod: undefined beyond the host and glibc:$bad"
  status=1
fi
needed=$(readelf -d "$mod" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6|ld-linux.so.2|ld-linux-x86-64.so.2) ;;
    *) echo "FAIL $mod: needs $lib"; status=1 ;;
  esac
done
[ $status -ne 0 ] || echo "ok   $mod: binds the host and glibc, needs" $needed
exit $status
