#!/usr/bin/env bash
# Usage: scripts/i386_octave_host.sh [BUILD-I686 [CHROOT]]
# Runs corvash.mexglx in a real 32-bit host: GNU Octave of an i386 Debian
# (bookworm) made by debootstrap in CHROOT (default build-chroot-i386;
# first run ~2 min and ~1 GB). The module is loaded as corvash.mex: the
# argument error and the two sweeps of the stand-in loader, whose output
# (from BUILD-I686, default build-i686) it must match, then clear and a
# reload. Needs root (debootstrap, chroot); says so and exits 0 without.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-i686}
chroot_dir=${2:-$root/build-chroot-i386}
if [ "$(id -u)" -ne 0 ]; then
  echo "i386_octave_host: skipped, needs root (debootstrap, chroot)"
  exit 0
fi
[ -f "$build/corvash.mexglx" ] || { echo "no $build/corvash.mexglx" >&2; exit 1; }

if [ ! -x "$chroot_dir/usr/bin/octave-cli" ]; then
  # From the mirror the machine's own apt sources name.
  mirror=$(bash "$root/scripts/debian_mirror.sh" bookworm)
  debootstrap --arch=i386 --variant=minbase bookworm "$chroot_dir" "$mirror"
  chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends octave
fi

work=$chroot_dir/tmp/corvash
rm -rf "$work"
mkdir -p "$work"
cp "$build/corvash.mexglx" "$work/corvash.mex"
# The loader's first case, its problem and calls (rounds in
# tests/loader/CallTable.cpp).
cat > "$work/corvash_run.m" <<'EOM'
m = 8; n = 5;
[i, j] = ndgrid(0:m-1, 0:n-1);
x = sin(1 + i + 3 * j);
u = cos(2 * (0:m-1)' + 0.5);
sitepi = ones(n, 1); siteb = zeros(n, 1); l = zeros(n); gam = zeros(n, 1);
w1 = zeros(n, 1); w2 = zeros(n, 1); w3 = zeros(n, 1);
p = @(name, v) printf('%s%s\n', name, sprintf(' %.17g', v(:)));
for round = 1:2
  printf('round %d\n', round);
  try
    corvash(x, u, 0.5);
    printf('ok\n');
  catch err
    % Octave's mexErrMsgTxt puts the command's name before the text.
    printf('error: %s\n', regexprep(err.message, '^corvash: ', ''));
  end
  [delta, count] = corvash(x, u, 0.5, 1.5, sitepi, siteb, 1:n, l, gam, ...
                           1e-10, 1, w1, w2, w3);
  printf('ok\n');
  p('delta', delta); p('count', count);
  p('sitepi', sitepi); p('siteb', siteb); p('l', l); p('gamma', gam);
end
clear corvash
[delta, count] = corvash(x, u, 0.5, 1.5, sitepi, siteb, 1:n, l, gam, ...
                         1e-10, 1, w1, w2, w3);
printf('reloaded: %d sites changed\n', count);
EOM
out=$(chroot "$chroot_dir" sh -c \
  'cd /tmp/corvash && octave-cli --no-history -q --norc corvash_run.m' 2>&1)
printf '%s\n' "$out"
ref=$("$build/corvash_mex_loader" --case rounds "$build/corvash.mexglx" |
      grep -vE '^(version:|case )')
if bash "$root/tests/loader/compare_outputs.sh" \
     <(printf '%s\n' "$ref") <(grep -v '^reloaded:' <<< "$out") &&
   grep -q '^reloaded: ' <<< "$out"; then
  echo "i386_octave_host: ok, Octave $(chroot "$chroot_dir" dpkg-query -W -f='${Version}' octave) ran the module as the loader does"
else
  echo "i386_octave_host: FAILED"
  exit 1
fi
