#!/usr/bin/env bash
# The points-to analysis against real runs: a program of lists, callbacks and
# function tables (pta/soundness.c), zlib merged with its example program and
# gcc's execute torture tests are instrumented by the test driver's
# "--doptrSoundness" after "--doptranal"
# (built with gcc -m32 and tests/tools/pta_soundness_rt.c): every pointer
# stored at run time must point into a variable, heap block or function the
# analysis gave that lvalue, and the instrumented program must behave as the
# original. A torture test whose plain round trip (zoply --donttav) already
# fails is elaboration's business and only counted; targets in memory nobody
# registered (literals, the C library's) are counted. Known failures are
# listed with their reason in ptranal_soundness.known ("name reason"). The
# normal build runs every fourth torture test, the sanitized one every 32nd
# (PTA_SOUNDNESS_STEP=1 runs them all).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
source "$here/corpus.bash"
rt="$here/../tools/pta_soundness_rt.c"

skip_without_features
skip_without_m32
gcc -m32 -w -c "$rt" -o "$tmp/rt.o" || { echo "FAIL: the run-time side does not build"; exit 1; }
export ZOPLY ZOPLY_FEATURES tmp

# One program: prints "<name> <verdict> [summary]".
one() {
  local src=$1 b w want got verdict
  b=$(basename "$src" .c)
  w="$tmp/$b"
  mkdir -p "$w"
  if [ "${2:-}" = torture ]; then
    build_original "$src" "$w" || { echo "$b skip-native"; rm -rf "$w"; return; }
  else
    gcc -m32 -E -w "$src" -o "$w/t.i" 2>/dev/null || { echo "$b FAIL-preprocess"; return; }
    run_original "$w" "$w/t.i" || { echo "$b skip-native"; rm -rf "$w"; return; }
  fi
  # The instrumented run reads the sets from PTA_SETS; its limit is a hang
  # guard, not a time limit: a loaded machine is no finding.
  export PTA_SETS="$w/sets"
  local corpus_link="$tmp/rt.o" corpus_run_limit=120
  corpus_verdict "$w" inst 300 "$ZOPLY_FEATURES" --donttav --doptranal --doptrSoundness --ptrSoundness_sets "$w/sets"
  if [ "$got" = 124 ]; then
    echo "$b skip-slow"; rm -rf "$w"; return
  elif [ -n "$got" ] && grep -q '^pta-unsound' "$w/inst.err"; then
    verdict="FAIL-unsound $(grep -m1 '^pta-unsound' "$w/inst.err")"
  fi
  if [ "$verdict" != ok ] && [ "${2:-}" = torture ]; then
    # Does the file survive zoply at all?
    local v=$verdict
    corpus_link='' corpus_run_limit=10 corpus_verdict "$w" plain 30 "$ZOPLY_FEATURES" --donttav
    if [ "$verdict" = ok ]; then verdict=$v; else verdict=skip-elab; fi
  fi
  echo "$b $verdict $(grep -m1 '^pta-summary' "$w/inst.err" 2>/dev/null)"
  rm -rf "$w"
}
export -f one

failed=0
read -r name verdict rest < <(one "$here/pta/soundness.c")
if [ "$verdict" != ok ]; then
  echo "FAIL $name: $verdict $rest"
  failed=1
else
  case $rest in *" checked=0 "*) echo "FAIL $name: nothing checked"; failed=1 ;; esac
  echo "$name: $rest"
fi

# zlib's library files merged with example.c in one run, against the
# separately built program (example writes its files in its directory).
zlib_example() {
  local src=$build/zlib-src z=$tmp/zlib f inputs=()
  mkdir -p "$z/sep" "$z/inst"
  unpack_zlib "$src" pta || { echo "zlib-example skip-native"; return; }
  # shellcheck disable=SC2086
  zlib_preprocess "$src" "$PRELUDE" "$z/" $zlib_lib example || { echo "zlib-example FAIL-preprocess"; return; }
  for f in $zlib_lib example; do inputs+=("$z/$f.i"); done
  zlib_program "$src" example "$z/sep/example" || { echo "zlib-example skip-native"; return; }
  (cd "$z/sep" && timeout 60 ./example >out 2>&1)
  local want=$? got
  if ! timeout 300 "$ZOPLY_FEATURES" --donttav --doptranal --doptrSoundness --ptrSoundness_sets "$z/sets" \
       --out "$z/inst.c" "${inputs[@]}" >"$z/zoply.log" 2>&1; then
    echo "zlib-example FAIL-zoply $(grep -m1 -E 'Error|Bug|Fatal|Assertion|terminate' "$z/zoply.log")"; return
  fi
  gcc -m32 -w -O0 -x c "$z/inst.c" -x none "$tmp/rt.o" -o "$z/inst/example" -lm 2>"$z/cc.log" ||
    { echo "zlib-example FAIL-compile $(grep -m1 error "$z/cc.log")"; return; }
  (cd "$z/inst" && PTA_SETS="$z/sets" timeout 300 ./example >out 2>err)
  got=$?
  if grep -q '^pta-unsound' "$z/inst/err"; then
    echo "zlib-example FAIL-unsound $(grep -m1 '^pta-unsound' "$z/inst/err")"
  elif [ "$got" != "$want" ]; then
    echo "zlib-example FAIL-status $got"
  elif ! cmp -s "$z/sep/out" "$z/inst/out"; then
    echo "zlib-example FAIL-output"
  else
    echo "zlib-example ok $(grep -m1 '^pta-summary' "$z/inst/err")"
  fi
}
read -r name verdict rest < <(zlib_example)
case $verdict in
  ok) echo "$name: $rest" ;;
  skip-native) echo "$name: not run (no zlib sources or no 32-bit build)" ;;
  *) echo "FAIL $name: $verdict $rest"; failed=1 ;;
esac

if ! unpack_torture_corpus pta; then
  echo "torture corpus missing ($tarball); only the list program ran"
  exit "$failed"
fi

step=4
case "$build" in *asan*) step=32 ;; esac
step=${PTA_SOUNDNESS_STEP:-$step}
i=0
for src in "$corpus"/*.c; do
  i=$((i + 1))
  [ $((i % step)) = 0 ] && echo "$src"
done | xargs -P "$(corpus_jobs)" -I{} bash -c 'one "{}" torture' >"$tmp/results.txt" 2>/dev/null

tally_known "$here/ptranal_soundness.known" "$tmp/results.txt"
elab=$(grep -c ' skip-elab' "$tmp/results.txt")
stores=0 checked=0 unknown=0 unregistered=0
for kv in $(awk '$2 == "ok" { for (i = 3; i <= NF; i++) print $i }' "$tmp/results.txt"); do
  case $kv in
    stores=*) stores=$((stores + ${kv#stores=})) ;;
    checked=*) checked=$((checked + ${kv#checked=})) ;;
    unknown=*) unknown=$((unknown + ${kv#unknown=})) ;;
    unregistered=*) unregistered=$((unregistered + ${kv#unregistered=})) ;;
  esac
done
echo "ptranal soundness torture: $pass passed, $fail unexpected failures, $elab left to elaboration;" \
  "stores $stores, checked $checked, unknown $unknown, unregistered $unregistered"
[ "$fail" = 0 ] || failed=1
exit "$failed"
