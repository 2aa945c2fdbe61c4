#!/usr/bin/env bash
# Random programs through the optional passes: csmith programs (seeds FIRST
# to FIRST+COUNT-1, no packed structs) that gcc -m32 builds and that end
# within 5 s are preprocessed and run through zoply in each mode below; the
# output of every mode must build with gcc -m32 and print gcc's checksum.
# Not part of the suite (it takes minutes): run it by hand after changing a
# pass, and read the summary it ends with.
#
#   scripts/csmith_passes.sh [FIRST [COUNT [JOBS]]]
#
# ZOPLY_FEATURES names the test driver (default build/zoply_features).
# Failures are kept in $CSMITH_OUT (default /tmp/csmith_passes) with the
# mode's log.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
first=${1:-1000}
count=${2:-100}
jobs=${3:-4}
zoply=${ZOPLY_FEATURES:-$root/build/zoply_features}
out=${CSMITH_OUT:-/tmp/csmith_passes}
inc=${CSMITH_INCLUDE:-/usr/include/csmith}
# glibc's _FloatN names, as the front end knows them.
prelude=$root/tests/e2e/cparser_prelude.h
mkdir -p "$out"
[ -x "$zoply" ] || { echo "no test driver at $zoply" >&2; exit 2; }

one() {
  # name:options; "merge" merges the file with a copy of itself.
  modes=(
    "simplify:--dosimplify"
    "simplify-nosplit:--dosimplify --no-split-structs"
    "simplify-logical:--dosimplify --useLogicalOperators"
    "makecfg:--domakeCFG"
    "simplify-makecfg:--dosimplify --domakeCFG"
    "partial-easy:--domakeCFG --dopartial"
    "partial-ptranal:--domakeCFG --doptranal --dopartial --partial_use_ptranal_alias"
    "ptranal:--doptranal"
    "merge:merge"
  )
  local seed=$1 d="$out/work/$1"
  mkdir -p "$d"
  csmith --seed "$seed" --no-packed-struct -o "$d/p.c" >/dev/null 2>&1 || { echo "$seed skip csmith"; return; }
  gcc -m32 -w -O0 -I"$inc" "$d/p.c" -o "$d/gcc" 2>/dev/null || { echo "$seed skip gcc"; return; }
  timeout 5 "$d/gcc" >"$d/gcc.out" 2>&1 || { echo "$seed skip slow"; return; }
  gcc -m32 -E -include "$prelude" -I"$inc" "$d/p.c" -o "$d/p.i" || { echo "$seed skip cpp"; return; }
  cp "$d/p.i" "$d/copy.i"
  local m name opts verdict
  for m in "${modes[@]}"; do
    name=${m%%:*}
    opts=${m#*:}
    if [ "$opts" = merge ]; then
      "$zoply" --donttav --out "$d/$name.c" "$d/p.i" "$d/copy.i" >"$d/$name.log" 2>&1
    else
      # shellcheck disable=SC2086
      "$zoply" --donttav $opts --out "$d/$name.c" "$d/p.i" >"$d/$name.log" 2>&1
    fi
    if [ $? != 0 ] || grep -q 'Fatal error' "$d/$name.log"; then
      verdict=zoply
    elif ! gcc -m32 -w -O0 "$d/$name.c" -o "$d/$name" 2>"$d/$name.cc"; then
      verdict=build
    elif ! timeout 20 "$d/$name" >"$d/$name.out" 2>&1; then
      verdict=run
    elif ! cmp -s "$d/gcc.out" "$d/$name.out"; then
      verdict=checksum
    else
      verdict=ok
    fi
    echo "$seed $name $verdict"
    if [ "$verdict" != ok ]; then
      mkdir -p "$out/fail/$name"
      cp "$d/p.c" "$out/fail/$name/$seed.c"
      cat "$d/$name.log" "$d/$name.cc" 2>/dev/null | head -20 >"$out/fail/$name/$seed.log"
    fi
  done
  rm -rf "$d"
}
export -f one
export out inc zoply prelude

seq "$first" $((first + count - 1)) | xargs -P "$jobs" -I{} bash -c 'one {}' >"$out/results.txt"

# The summary: programs tried, and per mode how many agree with gcc.
tried=$(awk '$2 != "skip" {print $1}' "$out/results.txt" | sort -u | wc -l)
echo "seeds $first..$((first + count - 1)): $tried programs tried ($(grep -c ' skip ' "$out/results.txt") skipped)"
awk '$2 != "skip" { n[$2]++; if ($3 == "ok") ok[$2]++; else if (nbad[$2]++ < 8) bad[$2] = bad[$2] " " $1 ":" $3 }
     END { for (m in n) printf "%-18s %d/%d%s\n", m, ok[m], n[m], bad[m] }' "$out/results.txt" | sort
