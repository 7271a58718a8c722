#!/usr/bin/env bash
# Installs what corvash needs to build and test on Debian (bookworm):
# compiler, CMake, GoogleTest/GoogleMock, Google Benchmark, GSL, OpenBLAS and
# LAPACK, Octave with its MEX/oct development files, and what the main job's
# picture takes: gnuplot, the font Octave draws text with (only recommended
# by the octave package, and recommends are not installed) and Ghostscript,
# through which Octave prints PNG.
#
# Idempotent and fast: it asks dpkg first and touches apt only when
# something is missing. Runs as root (or through sudo when available);
# non-interactive.
set -euo pipefail

required=(
  g++ make cmake binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libgsl-dev libopenblas-dev liblapack-dev libqrupdate-dev
  octave liboctave-dev
  gnuplot-nox fonts-freefont-otf ghostscript
)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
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

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q
         -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

echo "setup: installing ${missing[*]}"
"${apt_get[@]}" update
"${apt_get[@]}" install --no-install-recommends "${missing[@]}"

for p in "${required[@]}"; do
  if ! installed "$p"; then
    echo "setup: $p is still not installed" >&2
    exit 1
  fi
done
echo "setup: done"
