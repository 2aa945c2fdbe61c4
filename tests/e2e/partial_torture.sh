#!/usr/bin/env bash
# gcc's execute torture tests through the partial evaluator: each test that
# survives the plain round trip (zoply --donttav, built with gcc -m32, same
# status and output as the original) goes through the test driver with
# --domakeCFG --dopartial --donttav (mode "partial"), and again with
# --doptranal --partial_use_ptranal_alias (mode "ptranal"); the output must build
# with gcc -m32, behave as the original did and read back cleanly under
# zoply --strictcheck --donttav.
# A test whose plain round trip fails is elaboration's business, and one whose
# evaluated output fails where --domakeCFG alone fails the same checks too is
# the control-flow preparation's; both are only counted. Known failures are listed with their reason in
# partial_torture.known ("name mode reason"); a listed one that passes is
# reported so the list can shrink. The figures line counts the calls the
# evaluator replaced and the branches it removed over the corpus. The
# sanitized build runs every sixteenth test.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${ZOPLY_BUILD_DIR:-$here/../../build}
corpus=$build/torture/execute
tarball=/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

[ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver"; exit 77; }
printf 'int main(void){return 0;}\n' >"$tmp/probe.c"
if ! "$ZOPLY" --donttav --out "$tmp/probe.out.c" "$tmp/probe.c" >/dev/null 2>&1; then
  echo "SKIP: elaboration is not built yet"
  exit 77
fi
gcc -m32 -x c -o "$tmp/probe" "$tmp/probe.c" 2>/dev/null || { echo "SKIP: no gcc -m32"; exit 77; }
source "$here/corpus.bash"
unpack_torture_corpus "$tarball" "$corpus" partial || { echo "SKIP: $tarball is missing (scripts/setup installs gcc-12-source)"; exit 77; }

known="$here/partial_torture.known"
step=1
case "$build" in *asan*) step=16 ;; esac
export ZOPLY ZOPLY_FEATURES tmp corpus
export PRELUDE="$here/cparser_prelude.h"
# The evaluator with each alias component: the easy one, and the points-to
# analysis' answers.
export PARTIAL_MODES=${PARTIAL_MODES:-"partial:--domakeCFG --dopartial;ptranal:--domakeCFG --doptranal --dopartial --partial_use_ptranal_alias"}

# One run of one mode of test $b in $w: sets verdict, calls and branches.
check() {
  local name=$1 sw=$2 got
  calls=0 branches=0
  # shellcheck disable=SC2086
  if ! timeout 60 "$ZOPLY_FEATURES" --donttav $sw --tr partial --out "$w/$name.c" "$w/t.i" >"$w/$name.log" 2>&1; then
    verdict="FAIL-zoply $(grep -m1 -E 'Error|Bug|Fatal' "$w/$name.log")"
  elif ! gcc -m32 -w -O0 -x c "$w/$name.c" -o "$w/$name" -lm 2>"$w/$name.cc"; then
    verdict="FAIL-compile $(grep -m1 'error' "$w/$name.cc")"
  else
    timeout 10 "$w/$name" >"$w/$name.out" 2>/dev/null
    got=$?
    if [ "$got" != "$want" ]; then
      verdict="FAIL-status $got"
    elif ! cmp -s "$w/orig.out" "$w/$name.out"; then
      verdict="FAIL-output"
    elif [ "$name" != plain ] &&
         ! timeout 60 "$ZOPLY" --strictcheck --donttav --out "$w/$name.again.c" "$w/$name.c" >"$w/$name.again.log" 2>&1; then
      verdict="FAIL-reread $(grep -m1 -E 'Error|Bug|Fatal|invariant' "$w/$name.again.log")"
    else
      verdict=ok
    fi
    calls=$(sed -n 's/.*passes, \([0-9]*\) calls replaced, \([0-9]*\) branches removed.*/\1/p' "$w/$name.log" | head -1)
    branches=$(sed -n 's/.*passes, \([0-9]*\) calls replaced, \([0-9]*\) branches removed.*/\2/p' "$w/$name.log" | head -1)
  fi
  calls=${calls:-0} branches=${branches:-0}
}
export -f check

# One test: prints "<name> <mode> <verdict> <calls> <branches>" per mode.
one() {
  local src=$1 b w
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  local want
  build_original "$src" "$w" || { echo "$b - skip-native"; rm -rf "$w"; return; }
  local modes=("plain:")
  IFS=';' read -r -a more <<<"$PARTIAL_MODES"
  modes+=("${more[@]}")
  local m name sw base=""
  for m in "${modes[@]}"; do
    name=${m%%:*}
    sw=${m#*:}
    check "$name" "$sw"
    if [ "$verdict" != ok ] && [ "$name" != plain ] && [ -z "$base" ]; then
      # A failure of the evaluator counts only where the control-flow
      # preparation alone passes the same checks.
      local v=$verdict c=$calls br=$branches
      check makeCFG --domakeCFG
      base=$verdict
      echo "$b makeCFG $verdict $calls $branches"
      verdict=$v calls=$c branches=$br
    fi
    echo "$b $name $verdict $calls $branches"
    # Without the plain round trip there is nothing to compare with.
    [ "$name" != plain ] || [ "$verdict" = ok ] || break
  done
  rm -rf "$w"
}
export -f one

i=0
for src in "$corpus"/*.c; do
  i=$((i + 1))
  [ "$step" = 1 ] || [ $((i % step)) = 0 ] || continue
  echo "$src"
done | xargs -P "$(corpus_jobs)" -n 1 bash -c 'one "$0"' >"$tmp/results.txt" 2>/dev/null

fail=0
pass=0
base_fail=0
declare -A calls=() branches=()
cfg_fail=0
declare -A plainok=() cfgbad=()
while read -r name mode verdict rest; do
  [ "$mode" = plain ] && [ "$verdict" = ok ] && plainok[$name]=1
  [ "$mode" = makeCFG ] && [ "$verdict" != ok ] && cfgbad[$name]=1
done <"$tmp/results.txt"
while read -r name mode verdict rest; do
  case $verdict in skip-*) continue ;; esac
  if [ "$mode" = plain ]; then
    [ "$verdict" = ok ] || base_fail=$((base_fail + 1))
    continue
  fi
  if [ "$mode" = makeCFG ]; then
    [ "$verdict" = ok ] || cfg_fail=$((cfg_fail + 1))
    continue
  fi
  [ -n "${plainok[$name]:-}" ] && [ -z "${cfgbad[$name]:-}" ] || continue
  listed=0
  grep -q "^$name $mode " "$known" 2>/dev/null && listed=1
  if [ "$verdict" = ok ]; then
    pass=$((pass + 1))
    read -r c br <<<"$(echo "$rest" | awk '{print $(NF-1), $NF}')"
    calls[$mode]=$((${calls[$mode]:-0} + ${c:-0}))
    branches[$mode]=$((${branches[$mode]:-0} + ${br:-0}))
    [ $listed = 1 ] && echo "note: $name $mode is listed as a known failure but passes"
  elif [ $listed = 0 ]; then
    echo "FAIL $name $mode: $verdict $rest"
    fail=$((fail + 1))
  fi
done < <(sort "$tmp/results.txt")
listed=$(grep -vc '^#' "$known" 2>/dev/null)
echo "partial torture: $pass runs passed, $fail unexpected failures," \
  "$base_fail tests whose plain round trip fails, $cfg_fail more that fail under makeCFG alone," \
  "$((${#plainok[@]} - ${#cfgbad[@]})) tests compared, ${listed:-0} known failures listed"
for m in "${!calls[@]}"; do
  echo "  $m: ${calls[$m]} calls replaced, ${branches[$m]} branches removed over the runs that passed"
done | sort
[ $fail -eq 0 ]
