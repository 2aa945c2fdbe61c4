#!/usr/bin/env bash
# The golden runner fails when a run differs from its expected files, when
# an expected file is missing or left over, and when a unit has no inputs;
# --update makes the unit pass again.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
runner=$ZOPLY_SOURCE_DIR/tests/golden/run.sh

u=$tmp/unit
mkdir -p "$u"
printf '# comment line first\n--cabsonly {out} {in}\n' > "$u/run"
printf 'int x;\n' > "$u/good.c"
printf 'int f(void) { return 1 +; }\n' > "$u/bad.c"

expect() { # expect STATUS WHAT: the runner on the unit ends with STATUS
  local want=$1 what=$2 got
  bash "$runner" "$u" >"$tmp/log" 2>&1
  got=$?
  [ "$got" -eq "$want" ] || { fail "$what: status $got, expected $want"; cat "$tmp/log" >&2; }
}

expect 1 "no expected files yet"
bash "$runner" --update "$u" >/dev/null || fail "--update failed"
[ -s "$u/good.out" ] && [ ! -e "$u/good.err" ] || fail "a clean run keeps only NAME.out"
[ -s "$u/bad.err" ] && [ ! -e "$u/bad.out" ] || fail "a failed run keeps only NAME.err"
tail -1 "$u/bad.err" | grep -qx "exit status [12]" || fail "NAME.err ends with the status"
grep -q "^bad.c\[" "$u/bad.err" || fail "messages name the input by its bare name"
expect 0 "after --update"

cp "$u/good.out" "$tmp/good.out"
printf 'int y;\n' >> "$u/good.out"
expect 1 "a differing output"
cp "$tmp/good.out" "$u/good.out"
printf 'exit status 0\n' > "$u/good.err"
expect 1 "an expected file the run does not produce"
rm "$u/good.err"
rm "$u/bad.err"
expect 1 "a missing NAME.err"
bash "$runner" --update "$u" bad >/dev/null
expect 0 "after updating one name"

mkdir -p "$tmp/empty"
cp "$u/run" "$tmp/empty/run"
bash "$runner" "$tmp/empty" >/dev/null 2>&1 && fail "a unit without inputs passes"
rm "$u/run"
bash "$runner" "$u" >/dev/null 2>&1 && fail "a unit without a run line passes"
exit "$failed"
