#!/usr/bin/env bash
# check_format.sh CLANG_FORMAT: fails when a C++ file of the tree is not
# formatted by the committed .clang-format. The layout depends on the
# formatter's version, so another version than the one the tree was
# formatted with (Debian bookworm's clang-format 14) skips the check
# (status 77, which ctest reports as skipped).
set -uo pipefail

cf=${1:-clang-format}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

version=$("$cf" --version 2>/dev/null | sed -nE 's/.*version ([0-9]+)\..*/\1/p')
if [ "$version" != "14" ]; then
  echo "check_format: $cf is version '${version:-unknown}', not 14; not checked"
  exit 77
fi

mapfile -t files < <(find corvash.cpp support matrix specfun rando quad \
  engine host tests bench -type f \( -name '*.cpp' -o -name '*.h' \
  -o -name '*.tcc' \) | sort)
if ! "$cf" --dry-run --Werror "${files[@]}"; then
  echo "check_format: run '$cf -i' on the files above"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
