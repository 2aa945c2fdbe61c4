#!/usr/bin/env bash
# Simplification and control-flow preparation benchmark: what "--dosimplify"
# and "--domakeCFG" cost next to the elaboration they follow, from zoply's
# own timing report ("--stats", entries "simplify", "makeCFG" and "convert to
# ZOP"), on the front-end benchmark's file (libgcc's decimal conversion,
# about 150,000 lines once preprocessed) from the gcc-12 source tarball that
# scripts/setup installs. Each feature should cost less than elaboration.
#
#   bench/simplify.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zoply=${ZOPLY:-$root/build/zoply}
runs=${1:-3}
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
prelude=$root/tests/e2e/cparser_prelude.h
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$tarball" ] || { echo "$tarball is missing: run scripts/setup" >&2; exit 1; }
tar xJf "$tarball" -C "$tmp" --wildcards 'gcc-12.2.0/libgcc/config/libbid/*'
(cd "$tmp/gcc-12.2.0/libgcc/config/libbid" && gcc -E -w -include "$prelude" bid_binarydecimal.c -o "$tmp/big.i")

# The seconds of one timing entry, best of the runs.
entry() {
  local name=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    "$zoply" --stats --donttav --out /dev/null "$@" "$tmp/big.i" >/dev/null 2>"$tmp/err" ||
      { echo "failed: zoply $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    local e
    e=$(awk -v n="$name" '$1 == n || ($1 " " $2 " " $3) == n { for (i = 1; i <= NF; i++) if ($i == "s") { print $(i-1); exit } }' "$tmp/err")
    e=${e:-0}
    if [ -z "$best" ] || awk "BEGIN{exit !($e < $best)}"; then best=$e; fi
  done
  echo "$best"
}

printf '%-40s %8s s\n' \
  "elaboration" "$(entry "convert to ZOP")" \
  "--dosimplify" "$(entry simplify --dosimplify)" \
  "--domakeCFG" "$(entry makeCFG --domakeCFG)" \
  "--dosimplify --domakeCFG: makeCFG" "$(entry makeCFG --dosimplify --domakeCFG)"
