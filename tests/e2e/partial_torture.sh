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
source "$here/lib.bash"
source "$here/corpus.bash"
skip_without_features
skip_unless_built --donttav
skip_without_m32
skip_without_corpus partial

known="$here/partial_torture.known"
step=1
case "$build" in *asan*) step=16 ;; esac
export ZOPLY ZOPLY_FEATURES tmp corpus
# The evaluator with each alias component: the easy one, and the points-to
# analysis' answers.
export PARTIAL_MODES=${PARTIAL_MODES:-"partial:--domakeCFG --dopartial;ptranal:--domakeCFG --doptranal --dopartial --partial_use_ptranal_alias"}

# One run of one mode of test $b in $w: sets verdict, calls and branches.
check() {
  local name=$1 sw=$2
  calls=0 branches=0
  # shellcheck disable=SC2086
  corpus_verdict "$w" "$name" 60 "$ZOPLY_FEATURES" --donttav $sw --tr partial
  if [ "$verdict" = ok ] && [ "$name" != plain ] &&
     ! timeout 60 "$ZOPLY" --strictcheck --donttav --out "$w/$name.again.c" "$w/$name.c" >"$w/$name.again.log" 2>&1; then
    verdict="FAIL-reread $(grep -m1 -E 'Error|Bug|Fatal|invariant' "$w/$name.again.log")"
  fi
  if [ -n "$got" ]; then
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
  local want verdict got calls branches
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

declare -A calls=() branches=()
tally_passed() {
  local c br
  read -r c br <<<"$(echo "$3" | awk '{print $(NF-1), $NF}')"
  calls[$2]=$((${calls[$2]:-0} + ${c:-0}))
  branches[$2]=$((${branches[$2]:-0} + ${br:-0}))
}
tally_modes "$known" "$tmp/results.txt" makeCFG
echo "partial torture: $pass runs passed, $fail unexpected failures," \
  "$base_fail tests whose plain round trip fails, $gate_fail more that fail under makeCFG alone," \
  "$compared tests compared, ${listed:-0} known failures listed"
for m in "${!calls[@]}"; do
  echo "  $m: ${calls[$m]} calls replaced, ${branches[$m]} branches removed over the runs that passed"
done | sort
[ $fail -eq 0 ]
