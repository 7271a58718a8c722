#!/usr/bin/env bash
# Usage: scripts/debian_mirror.sh [SUITE]
# Prints the URI of the machine's own apt source for SUITE (default
# bookworm) with the component main: the first enabled deb entry of
# /etc/apt/sources.list, /etc/apt/sources.list.d/*.list (one-line form) or
# /etc/apt/sources.list.d/*.sources (deb822 form). Exit status 1 if there is
# none. ($CORVASH_APT_ETC replaces /etc/apt, for the tests.)
set -euo pipefail
suite=${1:-bookworm}
etc=${CORVASH_APT_ETC:-/etc/apt}

for f in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  # deb [options] URI SUITE COMPONENT...
  uri=$(sed -E 's/\[[^]]*\]//' "$f" | awk -v s="$suite" '
    $1 == "deb" && $3 == s { for (i = 4; i <= NF; ++i) if ($i == "main") { print $2; exit } }')
  [ -n "$uri" ] && { echo "$uri"; exit 0; }
done
for f in "$etc"/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  uri=$(awk -v s="$suite" '
    function has(list, w,   i, n, a) { n = split(list, a, " "); for (i = 1; i <= n; ++i) if (a[i] == w) return 1; return 0 }
    function flush() {
      if (deb && !off && has(suites, s) && has(comps, "main")) { split(uris, u, " "); print u[1]; found = 1; exit }
      deb = 0; off = 0; suites = ""; comps = ""; uris = ""
    }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    { key = tolower($1); $1 = "" }
    key == "types:" { deb = has($0, "deb") }
    key == "enabled:" { off = ($2 == "no") }
    key == "suites:" { suites = $0 }
    key == "components:" { comps = $0 }
    key == "uris:" { uris = $0 }
    END { if (!found) flush() }
  ' "$f")
  [ -n "$uri" ] && { echo "$uri"; exit 0; }
done
echo "debian_mirror: no apt source for $suite main" >&2
exit 1
