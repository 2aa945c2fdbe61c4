#!/usr/bin/env bash
# Simplification and control-flow preparation benchmark: what "--dosimplify"
# and "--domakeCFG" cost next to the elaboration they follow, from zoply's
# own timing report ("--stats", entries "simplify", "makeCFG" and "convert to
# ZOP"), on the front-end benchmark's file (libgcc's decimal conversion,
# about 150,000 lines once preprocessed) from the gcc-12 source tarball that
# scripts/setup installs. Each feature should cost less than elaboration.
#
#   bench/simplify.sh [runs]
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
runs=${1:-3}
big_input "$tmp/big.i"

# The seconds of one timing entry, best of the runs.
entry() {
  local name=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    "$zoply" --stats --donttav --out /dev/null "$@" "$tmp/big.i" >/dev/null 2>"$tmp/err" ||
      { echo "failed: zoply $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    local e
    e=$(timing_entry "$name" "$tmp/err")
    if [ -z "$best" ] || awk "BEGIN{exit !($e < $best)}"; then best=$e; fi
  done
  echo "$best"
}

printf '%-40s %8s s\n' \
  "elaboration" "$(entry "convert to ZOP")" \
  "--dosimplify" "$(entry simplify --dosimplify)" \
  "--domakeCFG" "$(entry makeCFG --domakeCFG)" \
  "--dosimplify --domakeCFG: makeCFG" "$(entry makeCFG --dosimplify --domakeCFG)"
