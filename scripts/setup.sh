#!/usr/bin/env bash
# Installs what corvash needs to build and test on Debian (bookworm):
# compiler, CMake, GoogleTest/GoogleMock, Google Benchmark, GSL, OpenBLAS and
# LAPACK, Octave with its MEX/oct development files, and what the main job's
# picture takes: gnuplot, the font Octave draws text with (only recommended
# by the octave package, and recommends are not installed) and Ghostscript,
# through which Octave prints PNG; and clang-format, which the test run uses
# to check the layout.
#
#   scripts/setup.sh [--check] [deliverables]
#
# deliverables  also what the builds of corvash.mexglx and corvash.dll take:
#               the 32-bit and the Windows cross compilers, the 32-bit
#               Fortran runtime (the reference LAPACK's link check needs
#               it), debootstrap for the 32-bit host, and the i386
#               development packages unpacked into $CORVASH_I386_TREE
#               (default build-deps/i386). They are unpacked, not installed:
#               installing libgsl-dev:i386 removes the amd64 one, and
#               octave:i386 would remove Octave.
# --check       only says what is missing (exit status 1 if anything is);
#               installs nothing.
#
# Idempotent and fast: it asks dpkg first and touches apt only when
# something is missing. Installs as root (or through sudo when available);
# non-interactive.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check_only=0
deliverables=0
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    deliverables) deliverables=1 ;;
    *) echo "usage: setup.sh [--check] [deliverables]" >&2; exit 2 ;;
  esac
done

required=(
  g++ make cmake binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libgsl-dev libopenblas-dev liblapack-dev libqrupdate-dev
  octave liboctave-dev
  gnuplot-nox fonts-freefont-otf ghostscript
  clang-format
)
if [ $deliverables -eq 1 ]; then
  required+=(g++-multilib lib32gfortran-12-dev g++-mingw-w64-i686 debootstrap)
fi
# i386 packages unpacked for the 32-bit build; the tree's stamp lists them.
i386_packages=(libgsl-dev libgtest-dev libgmock-dev liblapack-dev libblas-dev)
i386_tree=${CORVASH_I386_TREE:-$root/build-deps/i386}

native=$(dpkg --print-architecture)

# A name is the native package or an architecture-independent one. Once
# packages of another architecture are installed under the same name,
# dpkg-query prints one line per architecture, so only the native line (or
# the "all" one) counts.
# (The status is read whole first: grep -q ends at its first match, and
# under pipefail a writer cut short would make the pipe fail.)
installed() {
  local status
  status=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null) || true
  grep -qE "^($native|all) install ok installed\$" <<< "$status"
}

missing=()
for p in "${required[@]}"; do
  installed "$p" || missing+=("$p")
done

# The commands the build and the tests call, as a second check.
for c in g++ make cmake nm mkoctfile octave-cli gnuplot gs; do
  if ! command -v "$c" >/dev/null 2>&1; then
    case "$c" in
      mkoctfile) p=liboctave-dev ;;
      octave-cli) p=octave ;;
      nm) p=binutils ;;
      gnuplot) p=gnuplot-nox ;;
      gs) p=ghostscript ;;
      *) p=$c ;;
    esac
    case " ${missing[*]-} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done

i386_stamp=$i386_tree/.packages
i386_missing=0
if [ $deliverables -eq 1 ] &&
   [ "$(cat "$i386_stamp" 2>/dev/null)" != "${i386_packages[*]}" ]; then
  i386_missing=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $i386_missing -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
if [ $check_only -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || echo "setup: missing packages: ${missing[*]}"
  [ $i386_missing -eq 0 ] ||
    echo "setup: i386 packages not unpacked in $i386_tree: ${i386_packages[*]}"
  exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  [ ${#missing[@]} -eq 0 ] || echo "setup: missing packages: ${missing[*]}" >&2
  [ $i386_missing -eq 0 ] || echo "setup: i386 packages not unpacked" >&2
  echo "setup: run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q
         -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

updated=0
if [ $i386_missing -eq 1 ] &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  "${SUDO[@]}" dpkg --add-architecture i386
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${apt_get[@]}" update
  updated=1
  "${apt_get[@]}" install --no-install-recommends "${missing[@]}"
  for p in "${missing[@]}"; do
    if ! installed "$p"; then
      echo "setup: $p is still not installed" >&2
      exit 1
    fi
  done
fi

if [ $i386_missing -eq 1 ]; then
  echo "setup: unpacking ${i386_packages[*]} (i386) into $i386_tree"
  if [ $updated -eq 0 ] && ! apt-cache show libgsl-dev:i386 >/dev/null 2>&1; then
    "${apt_get[@]}" update
  fi
  debs=$(mktemp -d)
  trap 'rm -rf "$debs"' EXIT
  chmod 755 "$debs"
  (cd "$debs" && apt-get -q download "${i386_packages[@]/%/:i386}")
  rm -rf "$i386_tree"
  mkdir -p "$i386_tree"
  for deb in "$debs"/*.deb; do
    dpkg-deb -x "$deb" "$i386_tree"
  done
  # What the packages' installation would add: the alternatives' plain
  # names for the reference BLAS and LAPACK. The tree keeps static archives
  # only, so that no search can take a shared library that is not there.
  lib=$i386_tree/usr/lib/i386-linux-gnu
  ln -s cblas-netlib.h "$i386_tree/usr/include/i386-linux-gnu/cblas.h"
  ln -s blas/libblas.a "$lib/libblas.a"
  ln -s lapack/liblapack.a "$lib/liblapack.a"
  find "$i386_tree" -name '*.so' -delete
  echo "${i386_packages[*]}" > "$i386_stamp"
fi
echo "setup: done"
