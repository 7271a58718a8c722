#!/usr/bin/env bash
# Usage: check_mex_exports.sh MODULE.mex...
# Fails unless every module exports exactly mexFunction and mexVersion, both
# under the symbol version node MEX (the host's module convention). The
# version node itself appears as an absolute symbol named MEX.
set -u
status=0
if [ $# -eq 0 ]; then
  echo "check_mex_exports: no modules given" >&2
  exit 1
fi
for mod in "$@"; do
  if [ ! -f "$mod" ]; then
    echo "FAIL $mod: no such file"
    status=1
    continue
  fi
  # "ADDRESS TYPE NAME[@@VERSION]" for every defined dynamic symbol
  if ! syms=$(nm -D --defined-only --with-symbol-versions "$mod" 2>&1); then
    echo "FAIL $mod: nm failed: $syms"
    status=1
    continue
  fi
  bad=""
  seen=""
  while read -r _addr type name; do
    [ -n "${name:-}" ] || continue
    case "$type:$name" in
      A:MEX|A:MEX@@MEX) ;;                       # the version node
      T:mexFunction@@MEX|T:mexVersion@@MEX) seen="$seen ${name%@@MEX}" ;;
      *) bad="$bad $name($type)" ;;
    esac
  done <<< "$syms"
  for want in mexFunction mexVersion; do
    case " $seen " in
      *" $want "*) ;;
      *) bad="$bad missing:$want@@MEX" ;;
    esac
  done
  if [ -n "$bad" ]; then
    echo "FAIL $mod: unexpected dynamic symbols:$bad"
    printf '%s\n' "$syms"
    status=1
  else
    echo "ok   $mod: exports$seen (version node MEX)"
  fi
done
exit $status
