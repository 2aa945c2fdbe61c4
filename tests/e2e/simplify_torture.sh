#!/usr/bin/env bash
# gcc's execute torture tests through the simplification and the control-flow
# preparation: each test that survives the plain round trip (zoply --check
# --donttav, built with gcc -m32, same status and output as the original) is
# run again with --dosimplify --domakeCFG and, for a sample, with each
# feature alone and with each of the simplification's options; the output
# must build and behave as the original did, and the simplified file must be
# in three-address form.
# A test whose plain round trip fails is elaboration's business and is only
# counted. Known failures are listed with their reason in
# simplify_torture.known ("name modes reason", the modes separated by
# commas); a listed one that passes is
# reported so the list can shrink. The sanitized build runs a sample.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
skip_without_features
skip_unless_built --donttav
skip_without_m32
skip_without_corpus simplify

known="$here/simplify_torture.known"
# Every second test in the normal build (each mode on every eighth), which
# keeps the run near a minute and a half on eight cores; every sixteenth,
# with each mode, in the sanitized one, whose binary is several times slower.
step=2
sample=8
case "$build" in *asan*) step=16 sample=16 ;; esac
# SIMPLIFY_TORTURE_ALL=1 runs every test in every mode (several minutes).
[ -n "${SIMPLIFY_TORTURE_ALL:-}" ] && step=1 sample=1
export ZOPLY ZOPLY_FEATURES tmp corpus

# One test: prints "<name> <mode> <verdict>" per mode.
one() {
  local src=$1 sample=$2 b w
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  local want
  build_original "$src" "$w" || { echo "$b - skip-native"; rm -rf "$w"; return; }
  # mode name and switches; the first is the plain round trip. Every test
  # runs both features together; a sample runs each alone and each option.
  local modes=("plain:" "both:--dosimplify --domakeCFG --docheckThreeAddress")
  if [ "$sample" = 1 ]; then
    modes+=("simplify:--dosimplify --docheckThreeAddress" "makeCFG:--domakeCFG"
            "nosplit:--dosimplify --no-split-structs --docheckThreeAddress"
            "nodirect:--dosimplify --no-convert-direct-calls --docheckThreeAddress"
            "nooffsets:--dosimplify --no-convert-field-offsets --docheckThreeAddress")
  fi
  local m name sw got verdict
  for m in "${modes[@]}"; do
    name=${m%%:*}
    sw=${m#*:}
    # shellcheck disable=SC2086
    corpus_verdict "$w" "$name" 30 "$ZOPLY_FEATURES" --check --donttav $sw
    echo "$b $name $verdict"
    # Without the plain round trip there is nothing to compare the modes with.
    [ "$name" != plain ] || [ "$verdict" = ok ] || break
  done
  rm -rf "$w"
}
export -f one

i=0
for src in "$corpus"/*.c; do
  i=$((i + 1))
  [ $((i % step)) = 0 ] || continue
  echo "$src $(( i % sample == 0 ? 1 : 0 ))"
done | xargs -P "$(corpus_jobs)" -n 2 bash -c 'one "$0" "$1"' >"$tmp/results.txt" 2>/dev/null

tally_modes "$known" "$tmp/results.txt"
echo "simplify/makeCFG torture: $pass runs passed, $fail unexpected failures," \
  "$base_fail tests whose plain round trip fails, $compared tests compared, ${listed:-0} known failures listed"
[ $fail -eq 0 ]
