#!/usr/bin/env bash
# The "partial" feature through the test driver ($ZOPLY_FEATURES): its
# switch and options are offered there and not by zoply; each configuration
# error stops the run with its message and status 2 before anything is
# written; a run from main folds a constant call and drops a dead branch.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
[ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver" >&2; exit 77; }

"$ZOPLY" --help >"$tmp/zoply.help"
"$ZOPLY_FEATURES" --help >"$tmp/features.help"
for opt in --dopartial --partial_global_const --partial_no_global_const --partial_root_function \
           --partial_use_easy_alias --partial_use_ptranal_alias; do
  grep -q -- "^  $opt " "$tmp/features.help" || fail "test driver lacks $opt"
  ! grep -q -- "$opt" "$tmp/zoply.help" || fail "zoply offers $opt"
done
grep -q -- "--dopartial *Enable interprocedural partial evaluation and constant folding" "$tmp/features.help" ||
  fail "help of --dopartial: $(grep -- --dopartial "$tmp/features.help")"

cat >"$tmp/p.c" <<'C'
int seven(void) { return 7; }
int main(void) { int y; y = seven(); if (y == 7) return 3; else return 4; }
C
if ! "$ZOPLY" --donttav --out "$tmp/probe.c" "$tmp/p.c" 2>/dev/null; then
  echo "SKIP: elaboration is not built yet" >&2
  exit 77
fi

# Configuration errors: message, status 2, nothing on the output.
check_error() {
  local want=$1
  shift
  set +e
  "$ZOPLY_FEATURES" --donttav "$@" --out "$tmp/err.out.c" "$tmp/p.c" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  set -e
  [ "$status" = 2 ] || fail "$*: status $status"
  grep -q -- "$want" "$tmp/err" || fail "$*: $(cat "$tmp/err")"
  [ ! -s "$tmp/err.out.c" ] || fail "$*: wrote an output"
}
check_error "Error: --dopartial: you must also specify --domakeCFG" --dopartial
check_error "Error: --dopartial: you must also specify --doptranal" --domakeCFG --dopartial --partial_use_ptranal_alias

"$ZOPLY_FEATURES" --donttav --domakeCFG --dopartial --out "$tmp/p.out.c" "$tmp/p.c" >"$tmp/out" 2>"$tmp/err" ||
  fail "evaluation: $(cat "$tmp/err")"
grep -q "y = 7;" "$tmp/p.out.c" || fail "seven() not folded"
! grep -q "return (4);" "$tmp/p.out.c" || fail "dead branch kept"
[ ! -s "$tmp/out" ] || fail "evaluation printed: $(cat "$tmp/out")"

"$ZOPLY_FEATURES" --donttav --domakeCFG --dopartial --partial_root_function nosuch --out "$tmp/n.out.c" "$tmp/p.c" \
  >"$tmp/out" 2>"$tmp/err" || fail "missing root: $(cat "$tmp/err")"
[ "$(cat "$tmp/out")" = 'Warning: root function "nosuch" not found' ] || fail "missing root: $(cat "$tmp/out")"
exit "$failed"
