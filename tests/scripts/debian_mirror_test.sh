#!/usr/bin/env bash
# Usage: debian_mirror_test.sh DEBIAN_MIRROR.SH
# Runs scripts/debian_mirror.sh on made-up apt configurations: one-line and
# deb822 entries, options in brackets, disabled and deb-src-only stanzas,
# other suites and components.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# check NAME SUITE EXPECTED: EXPECTED is the URI, or "-" for none.
check() {
  local got rc
  got=$(CORVASH_APT_ETC=$work/$1 bash "$script" "$2" 2>/dev/null)
  rc=$?
  if { [ "$3" = - ] && [ $rc -ne 0 ] && [ -z "$got" ]; } ||
     { [ "$3" != - ] && [ $rc -eq 0 ] && [ "$got" = "$3" ]; }; then
    passed=$((passed + 1))
  else
    echo "FAIL $1 $2: got '$got' (status $rc), expected '$3'"
    failed=$((failed + 1))
  fi
}
etc() { mkdir -p "$work/$1/sources.list.d"; }

etc oneline
cat > "$work/oneline/sources.list" <<'L'
# deb http://commented.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb [arch=amd64 signed-by=/k.gpg] http://one.example/debian bookworm contrib main
deb http://sec.example/debian-security bookworm-security main
L
check oneline bookworm http://one.example/debian
check oneline bookworm-security http://sec.example/debian-security
check oneline trixie -

etc deb822
cat > "$work/deb822/sources.list.d/debian.sources" <<'S'
Types: deb-src
URIs: http://src.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://other.example/debian
Suites: bookworm
Components: contrib

Types: deb deb-src
# a comment inside the stanza
URIs: http://first.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
S
check deb822 bookworm http://first.example/debian
check deb822 bookworm-updates http://first.example/debian
check deb822 sid -

etc empty
check empty bookworm -

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
