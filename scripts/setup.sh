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
#               And, for the run of corvash.dll under wine, wine, wine32
#               (i386) and the Windows Fortran compiler (the numerical DLLs
#               are built with it, scripts/win32_deps.sh). These are
#               installed only when apt's simulation removes nothing and
#               leaves Octave as it is; otherwise, or when the install
#               fails, one line says so and the run under wine is left out.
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
# The run of corvash.dll under wine; NAME:ARCH is that architecture's package.
wine_packages=()
if [ $deliverables -eq 1 ]; then
  wine_packages=(wine wine32:i386 gfortran-mingw-w64-i686)
fi
# i386 packages unpacked for the 32-bit build; the tree's stamp lists them.
i386_packages=(libgsl-dev libgtest-dev libgmock-dev liblapack-dev libblas-dev)
i386_tree=${CORVASH_I386_TREE:-$root/build-deps/i386}

native=$(dpkg --print-architecture)

# A name is the native package or an architecture-independent one, NAME:ARCH
# the package of that architecture. Once packages of another architecture
# are installed under the same name, dpkg-query prints one line per
# architecture, so only the line of the architecture asked for counts.
# (The status is read whole first: grep -q ends at its first match, and
# under pipefail a writer cut short would make the pipe fail.)
installed() {
  local name=${1%%:*} arch="$native|all" status
  [ "$name" = "$1" ] || arch=${1#*:}
  status=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null) || true
  grep -qE "^($arch) install ok installed\$" <<< "$status"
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

wine_missing=()
for p in "${wine_packages[@]}"; do
  installed "$p" || wine_missing+=("$p")
done

i386_stamp=$i386_tree/.packages
i386_missing=0
if [ $deliverables -eq 1 ] &&
   [ "$(cat "$i386_stamp" 2>/dev/null)" != "${i386_packages[*]}" ]; then
  i386_missing=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $i386_missing -eq 0 ] &&
   [ ${#wine_missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
if [ $check_only -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || echo "setup: missing packages: ${missing[*]}"
  [ ${#wine_missing[@]} -eq 0 ] ||
    echo "setup: missing packages for the run under wine: ${wine_missing[*]}"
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
  [ ${#wine_missing[@]} -eq 0 ] ||
    echo "setup: missing packages for the run under wine: ${wine_missing[*]}" >&2
  [ $i386_missing -eq 0 ] || echo "setup: i386 packages not unpacked" >&2
  echo "setup: run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q
         -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

updated=0
update_once() {
  [ $updated -eq 1 ] || "${apt_get[@]}" update
  updated=1
}
# Before any i386 package is asked for (and its lists read): the
# architecture, then lists that include it.
if { [ $i386_missing -eq 1 ] || [ ${#wine_missing[@]} -gt 0 ]; } &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  "${SUDO[@]}" dpkg --add-architecture i386
  update_once
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  update_once
  "${apt_get[@]}" install --no-install-recommends "${missing[@]}"
  for p in "${missing[@]}"; do
    if ! installed "$p"; then
      echo "setup: $p is still not installed" >&2
      exit 1
    fi
  done
fi

# wine32:i386 brings i386 libraries that must match their amd64 versions,
# so apt may upgrade amd64 packages with it. What it would remove, or do to
# Octave, is read from its simulation first.
install_wine() {
  local plan touched
  update_once
  if ! plan=$(apt-get -s -q install --no-install-recommends "${wine_missing[@]}" 2>&1); then
    echo "setup: the run under wine is left out: apt cannot install ${wine_missing[*]}: $(tail -n 1 <<< "$plan")"
    return
  fi
  touched=$(sed -nE 's/^Remv ([^ ]+).*/\1/p; s/^Inst ((octave|liboctave)[^ ]*) \[.*/\1/p' <<< "$plan" |
            tr '\n' ' ')
  if [ -n "$touched" ]; then
    echo "setup: the run under wine is left out: installing ${wine_missing[*]} would remove or replace ${touched% }"
    return
  fi
  echo "setup: installing ${wine_missing[*]}"
  local p left=()
  "${apt_get[@]}" install --no-install-recommends "${wine_missing[@]}" || true
  for p in "${wine_missing[@]}"; do
    installed "$p" || left+=("$p")
  done
  [ ${#left[@]} -eq 0 ] ||
    echo "setup: the run under wine is left out: ${left[*]} did not install"
}
[ ${#wine_missing[@]} -eq 0 ] || install_wine

if [ $i386_missing -eq 1 ]; then
  echo "setup: unpacking ${i386_packages[*]} (i386) into $i386_tree"
  if ! apt-cache show libgsl-dev:i386 >/dev/null 2>&1; then
    update_once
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
