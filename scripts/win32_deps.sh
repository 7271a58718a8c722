#!/usr/bin/env bash
# Usage: scripts/win32_deps.sh [--check]
# The numerical DLLs that corvash.dll binds, for its run under wine: GSL, a
# CBLAS library and LAPACK, under the names of the LIBRARY lines of
# host/windows/{gsl,cblas,lapack}.def, with the BLAS and the compiler's
# runtime DLLs that they import. Debian ships no Windows builds of these, so
# they are cross-built (cmake/windows-i686.cmake's compilers) from Debian's
# own source packages: gsl, and lapack (the reference BLAS, CBLAS and
# LAPACK).
#
# The sources come through apt's source mechanism with a private
# configuration: deb-src entries made from the machine's own apt sources
# (same mirrors, suites, components and keys), with lists and cache of their
# own. The system's apt configuration is left as it is.
#
# Result in $CORVASH_WIN32_TREE (default build-deps/win32), with a stamp of
# the recipe: a second run with the same recipe does nothing. About a
# minute at -j4 the first time. $CORVASH_JOBS parallel jobs (default: the
# processors).
#   --check  only says whether the DLLs are there (exit status 1 if not).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=${CORVASH_WIN32_TREE:-$root/build-deps/win32}
jobs=${CORVASH_JOBS:-$(nproc 2>/dev/null || echo 4)}
defs=$root/host/windows
toolchain=$root/cmake/windows-i686.cmake
check_only=0
case "${1-}" in
  --check) check_only=1 ;;
  "") ;;
  *) echo "usage: win32_deps.sh [--check]" >&2; exit 2 ;;
esac

# The recipe: this script, the toolchain and the DLL names. Another recipe
# builds again.
recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" "$defs/gsl.def" \
  "$defs/cblas.def" "$defs/lapack.def" | sha256sum | cut -c1-16)
if [ "$(cat "$tree/.recipe" 2>/dev/null)" = "$recipe" ]; then
  echo "win32_deps: present in $tree"
  exit 0
fi
if [ $check_only -eq 1 ]; then
  echo "win32_deps: not built in $tree (scripts/win32_deps.sh)"
  exit 1
fi

# The compilers the toolchain names.
compiler() { sed -nE "s/^set\(CMAKE_$1_COMPILER ([^)]+)\)/\1/p" "$toolchain"; }
cc=$(compiler C)
fc=$(compiler Fortran)
for c in "$cc" "$fc" cmake make apt-get; do
  command -v "$c" >/dev/null 2>&1 ||
    { echo "win32_deps: $c not found (scripts/setup.sh deliverables)" >&2; exit 1; }
done
objdump=${cc%-gcc*}-objdump
library() { sed -n 's/^LIBRARY[[:space:]]\+\([^[:space:]]*\).*/\1/p' "$defs/$1.def"; }

start=$(date +%s)
work=$tree.work
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
  "$work/apt/sources.list.d" "$work/src"
# apt's download user must reach the folders when it runs as root.
chmod -R 755 "$work"

# deb-src entries for every enabled deb entry of the machine's sources: the
# one-line lists as one-line entries, the deb822 files as deb822 stanzas
# (their fields, the keys included, as they stand).
list=$work/apt/sources.list
parts=$work/apt/sources.list.d
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f"
done > "$list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '
    function flush() {
      if (n && deb && !off) { print "Types: deb-src"; for (i = 1; i <= n; ++i) print s[i]; print "" }
      n = 0; deb = 0; off = 0
    }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    tolower($1) == "types:" { for (i = 2; i <= NF; ++i) if ($i == "deb") deb = 1; next }
    tolower($1) == "enabled:" { if (tolower($2) == "no") off = 1; next }
    { s[++n] = $0 }
    END { flush() }
  ' "$f"
done > "$parts/machine.sources"
if ! grep -qE '^(deb-src|Types: deb-src)' "$list" "$parts/machine.sources"; then
  echo "win32_deps: no deb entries in the machine's apt sources" >&2
  exit 1
fi
apt=(apt-get -q -o Dir::Etc::sourcelist="$list"
     -o Dir::Etc::sourceparts="$parts"
     -o Dir::State::Lists="$work/apt/lists"
     -o Dir::Cache="$work/apt/cache")
echo "win32_deps: fetching the sources of gsl and lapack"
"${apt[@]}" update >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && "${apt[@]}" source --download-only gsl lapack) \
  >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
# The upstream sources (Debian's patches concern its own packaging).
versions=
for p in gsl lapack; do
  mkdir "$work/src/$p"
  tar -xf "$(ls "$work/src/${p}_"*.orig.tar.*)" -C "$work/src/$p" \
    --strip-components=1
  versions="$versions $p $(sed -n 's/^Version: //p' "$work/src/${p}_"*.dsc)"
done
gsl_src=$work/src/gsl
lapack_src=$work/src/lapack
echo "win32_deps: building$versions (-j$jobs)"

# GSL: its own CBLAS comes along (the DLL cannot leave its BLAS calls
# unresolved). The SSE2 arithmetic of corvash.dll (the toolchain's flags).
flags=$(sed -nE 's/^set\(CMAKE_C_FLAGS_INIT "([^"]*)"\)/\1/p' "$toolchain")
mkdir -p "$work/gsl"
(
  cd "$work/gsl"
  "$gsl_src/configure" --host="${cc%-gcc*}" CC="$cc" CFLAGS="-O2 $flags" \
    --enable-shared --disable-static --prefix="$work/gsl-install"
  # Debian's source has no manual: nothing to build in doc/.
  printf 'all:\ninstall:\nclean:\n' > doc/Makefile
  make -j"$jobs"
  make install
) >"$work/gsl.log" 2>&1 || { tail -n 30 "$work/gsl.log" >&2; exit 1; }

# The reference BLAS, CBLAS and LAPACK, double precision only (all that
# corvash calls).
(
  cmake -S "$lapack_src" -B "$work/lapack" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCBLAS=ON \
    -DLAPACKE=OFF -DBUILD_TESTING=OFF -DTEST_FORTRAN_COMPILER=OFF \
    -DBUILD_SINGLE=OFF -DBUILD_COMPLEX=OFF -DBUILD_COMPLEX16=OFF \
    -DBUILD_DOUBLE=ON
  cmake --build "$work/lapack" -j"$jobs"
) >"$work/lapack.log" 2>&1 || { tail -n 30 "$work/lapack.log" >&2; exit 1; }

rm -rf "$tree"
mkdir -p "$tree"
cp "$(ls "$work/gsl-install/bin"/libgsl-[0-9]*.dll)" "$tree/$(library gsl)"
cp "$work/gsl-install/bin"/libgslcblas-*.dll "$tree/"
cp "$work/lapack/bin/libcblas.dll" "$tree/$(library cblas)"
cp "$work/lapack/bin/liblapack.dll" "$tree/$(library lapack)"
cp "$work/lapack/bin/libblas.dll" "$tree/"
for dll in libgfortran-5.dll libquadmath-0.dll libgcc_s_dw2-1.dll; do
  cp "$("$fc" -print-file-name="$dll")" "$tree/"
done

# Every function of a .def is exported by the DLL it names, and every DLL
# of the folder finds what it imports there or in Windows.
status=0
for d in gsl cblas lapack; do
  exports=$("$objdump" -p "$tree/$(library $d)" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
  for f in $(sed -n '/^EXPORTS/,$p' "$defs/$d.def" | sed '1d; s/^[[:space:]]*//; s/[[:space:];].*//; /^$/d'); do
    grep -qx "$f" <<< "$exports" ||
      { echo "win32_deps: $(library $d) does not export $f" >&2; status=1; }
  done
done
for dll in "$tree"/*.dll; do
  for imp in $("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case "${imp,,}" in kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) continue ;; esac
    [ -f "$tree/$imp" ] ||
      { echo "win32_deps: $(basename "$dll") imports $imp, which is not there" >&2; status=1; }
  done
done
[ $status -eq 0 ] || exit 1

echo "$recipe" > "$tree/.recipe"
rm -rf "$work"
echo "win32_deps: $(cd "$tree" && ls *.dll | tr '\n' ' ')in $tree ($(( $(date +%s) - start )) s)"
