#!/usr/bin/env bash
# The test-only driver ($ZOPLY_FEATURES): it offers zoply's switches and
# options plus those of the features zoply leaves off its list, and runs the
# features through the same driver. Once elaboration works, makeCFG on a
# spawn statement stops the run with its message and status 2.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
[ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver" >&2; exit 77; }

"$ZOPLY" --help >"$tmp/zoply.help"
"$ZOPLY_FEATURES" --help >"$tmp/features.help"
# Every line of zoply's help is in the test driver's, in the same order.
grep -v -x -F -f "$tmp/features.help" "$tmp/zoply.help" >"$tmp/missing" || true
[ ! -s "$tmp/missing" ] || fail "test driver lacks: $(head -3 "$tmp/missing")"
for sw in --dosimplify --domakeCFG --donttav --no-split-structs --no-convert-direct-calls --no-convert-field-offsets; do
  grep -q -- "^  $sw " "$tmp/features.help" || fail "test driver lacks $sw"
done

# The switches parse; with no input the run ends as zoply's does.
set +e
"$ZOPLY_FEATURES" --dosimplify --domakeCFG --no-split-structs >"$tmp/out" 2>"$tmp/err"
status=$?
set -e
[ "$status" = 2 ] || fail "no input: status $status"
grep -q "No arguments for ZOP" "$tmp/err" || fail "no input: $(cat "$tmp/err")"

cat >"$tmp/spawn.c" <<'C'
void f(void);
int main(void) { tav_spawn f(); return 0; }
C
printf 'int main(void){return 0;}\n' >"$tmp/probe.c"
if ! "$ZOPLY" --donttav --out "$tmp/probe.out.c" "$tmp/probe.c" 2>/dev/null; then
  echo "SKIP: elaboration is not built yet; the spawn run waits for it" >&2
  [ "$failed" = 0 ] || exit 1
  exit 77
fi
set +e
"$ZOPLY_FEATURES" --donttav --domakeCFG --out "$tmp/spawn.out.c" "$tmp/spawn.c" >"$tmp/out" 2>"$tmp/err"
status=$?
set -e
[ "$status" = 2 ] || fail "spawn under makeCFG: status $status"
grep -q "computeCFGInfo: TAV constructs handling not implemented" "$tmp/err" || fail "spawn: $(cat "$tmp/err")"
exit "$failed"
