#!/usr/bin/env bash
# Usage: setup_test.sh SETUP.SH
# Runs scripts/setup.sh against a made-up dpkg database (fake dpkg,
# dpkg-query and apt-get first on PATH) and checks which packages it takes
# as installed. The fault it guards: with packages of two architectures
# under one name, dpkg-query prints one status per architecture, and a
# complete machine was taken as missing packages.
set -u
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"

# dpkg database: "name architecture status" per line, in $FAKE_DB.
cat > "$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
name=${!#}
found=1
while read -r n a s; do
  [ "$n" = "$name" ] || continue
  printf '%s %s\n' "$a" "$s"
  found=0
done < "$FAKE_DB"
exit $found
EOF
# Foreign architectures: $FAKE_FOREIGN (default i386).
cat > "$bin/dpkg" <<'EOF'
#!/usr/bin/env bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) echo "${FAKE_FOREIGN-i386}" ;;
  *) echo "dpkg $*" >> "$FAKE_LOG" ;;
esac
EOF
# apt-get -s prints the plan in $FAKE_PLAN and exits $FAKE_PLAN_STATUS.
cat > "$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >> "$FAKE_LOG"
case " $* " in
  *" -s "*) [ -z "${FAKE_PLAN-}" ] || cat "$FAKE_PLAN"; exit "${FAKE_PLAN_STATUS:-0}" ;;
esac
EOF
printf '#!/usr/bin/env bash\necho "apt-cache $*" >> "$FAKE_LOG"\n' > "$bin/apt-cache"
# The commands setup.sh looks for, so that the machine's own do not matter.
for c in g++ make cmake nm mkoctfile octave-cli gnuplot gs; do
  printf '#!/bin/sh\n' > "$bin/$c"
done
# Root, so that the install path is the same wherever the test runs.
printf '#!/bin/sh\necho 0\n' > "$bin/id"
chmod +x "$bin"/*

native_packages="g++ make cmake binutils libgtest-dev libgmock-dev
  libbenchmark-dev libgsl-dev libopenblas-dev liblapack-dev libqrupdate-dev
  octave liboctave-dev gnuplot-nox ghostscript g++-multilib
  lib32gfortran-12-dev clang-format"
all_packages="fonts-freefont-otf g++-mingw-w64-i686 debootstrap wine
  gfortran-mingw-w64-i686"
i386_only="wine32"
ok="install ok installed"

# db EXTRA-LINES...: every package installed (natively, as "all" or as
# i386), plus the lines given. A line "-name" drops the package of that
# name.
db() {
  local p drop=" "
  for l in "$@"; do
    case "$l" in -*) drop="$drop${l#-} " ;; esac
  done
  for p in $native_packages; do
    case "$drop" in *" $p "*) ;; *) echo "$p amd64 $ok" ;; esac
  done
  for p in $all_packages; do
    case "$drop" in *" $p "*) ;; *) echo "$p all $ok" ;; esac
  done
  for p in $i386_only; do
    case "$drop" in *" $p "*) ;; *) echo "$p i386 $ok" ;; esac
  done
  for l in "$@"; do
    case "$l" in -*) ;; *) echo "$l" ;; esac
  done
}

failures=0
# check NAME WANT-STATUS WANT-TEXT WANT-APT ARGS...: runs setup.sh ARGS with
# the database in $work/db; WANT-APT is "none", a text that the log of
# apt-get calls must contain, or "!" and a text that it must not contain.
check() {
  local name=$1 want_rc=$2 want_text=$3 want_apt=$4
  shift 4
  : > "$work/log"
  local out rc
  out=$(PATH="$bin:$PATH" FAKE_DB=$work/db FAKE_LOG=$work/log \
        CORVASH_I386_TREE=$work/tree bash "$setup" "$@" 2>&1)
  rc=$?
  local why=""
  [ "$rc" -eq "$want_rc" ] || why="exit status $rc, expected $want_rc"
  grep -qF -- "$want_text" <<< "$out" || why="$why; no \"$want_text\""
  if [ "$want_apt" = none ]; then
    [ ! -s "$work/log" ] || why="$why; called $(tr '\n' ';' < "$work/log")"
  elif [ "${want_apt#!}" != "$want_apt" ]; then
    ! grep -qF -- "${want_apt#!}" "$work/log" || why="$why; called \"${want_apt#!}\""
  else
    grep -qF -- "$want_apt" "$work/log" || why="$why; no call \"$want_apt\""
  fi
  if [ -n "$why" ]; then
    echo "FAIL $name: $why"
    printf '%s\n' "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Native and i386 packages under the same names: nothing to do.
db "libgtest-dev i386 $ok" "libgmock-dev i386 $ok" "liblapack-dev i386 $ok" \
   "libblas-dev i386 $ok" > "$work/db"
check "both architectures installed" 0 "all packages present" none

# Only the i386 package of a name: the native one is missing, and the
# install asks for the native name.
db -libgtest-dev "libgtest-dev i386 $ok" > "$work/db"
check "only i386 installed (check)" 1 "missing packages: libgtest-dev" none \
  --check
check "only i386 installed (install)" 1 "libgtest-dev is still not installed" \
  "apt-get -y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold install --no-install-recommends libgtest-dev" \
  deliverables

# A native package removed with its configuration kept is not installed,
# even when the i386 one is.
db -liblapack-dev "liblapack-dev amd64 deinstall ok config-files" \
   "liblapack-dev i386 $ok" > "$work/db"
check "native removed, i386 installed" 1 "missing packages: liblapack-dev" \
  none --check

# Architecture-independent packages count as installed; a missing one is
# missing.
db > "$work/db"
check "all-architecture packages" 0 "all packages present" none
db -fonts-freefont-otf > "$work/db"
check "all-architecture package missing" 1 \
  "missing packages: fonts-freefont-otf" none --check

# The deliverables' i386 tree: missing until its stamp names the packages.
db > "$work/db"
rm -rf "$work/tree"
check "i386 tree missing" 1 "i386 packages not unpacked" none --check \
  deliverables
mkdir -p "$work/tree"
echo "libgsl-dev libgtest-dev libgmock-dev liblapack-dev libblas-dev" \
  > "$work/tree/.packages"
check "i386 tree present" 0 "all packages present" none deliverables
db -g++-multilib > "$work/db"
check "deliverables' packages not asked for" 0 "all packages present" none
check "deliverables' compiler missing" 1 "missing packages: g++-multilib" \
  none --check deliverables

# wine32 counts only as the i386 package.
db -wine32 "wine32 amd64 $ok" > "$work/db"
check "wine32 of the native architecture" 1 \
  "missing packages for the run under wine: wine32:i386" none --check \
  deliverables
check "wine packages not asked for" 0 "all packages present" none

# wine is installed only when apt's plan removes nothing and leaves Octave;
# otherwise, and when it does not install, one line and no failure.
real_install="--force-confold install --no-install-recommends wine32:i386"
db -wine32 > "$work/db"
printf 'Inst libc6 [2.36-9] (2.36-10 Debian:12 [amd64])\nInst wine32:i386 (8.0 Debian:12 [i386])\n' \
  > "$work/plan"
export FAKE_PLAN=$work/plan
check "wine installed" 0 "wine32:i386 did not install" "$real_install" \
  deliverables
printf 'Remv octave [7.3.0-2]\nInst wine32:i386 (8.0 Debian:12 [i386])\n' \
  > "$work/plan"
check "wine would remove Octave" 0 "would remove or replace octave" \
  "!$real_install" deliverables
printf 'Inst octave-common [7.3.0-2] (7.3.0-3 Debian:12 [all])\n' > "$work/plan"
check "wine would replace Octave" 0 "would remove or replace octave-common" \
  "!$real_install" deliverables
FAKE_PLAN_STATUS=100 check "apt cannot plan wine" 0 \
  "apt cannot install wine32:i386" "!$real_install" deliverables
unset FAKE_PLAN

# The i386 architecture is added, and the lists read again, before any
# i386 package is planned or installed.
FAKE_FOREIGN= check "i386 architecture added" 0 "adding the i386 architecture" \
  "dpkg --add-architecture i386" deliverables
order=$(grep -oE 'add-architecture|apt-get .* update$|apt-get .*install' "$work/log" |
        sed -E 's/.*(add-architecture|update|install).*/\1/' | uniq | tr '\n' ' ')
if [ "$order" = "add-architecture update install " ]; then
  echo "ok   i386 architecture before the lists and the install"
else
  echo "FAIL i386 architecture before the lists and the install: order '$order'"
  failures=$((failures + 1))
fi

echo "setup_test: $failures failed"
[ $failures -eq 0 ]
