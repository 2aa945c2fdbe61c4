#!/usr/bin/env bash
# Output and log files: never one of the inputs (refused before anything is
# emptied), created when their option is read, and complete however the run
# ends.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
original='int x;
int f(int a) { return a; }'
printf '%s\n' "$original" > a.c
printf 'a.c\n' > list

# Each case: expected status | expected message | arguments. a.c must survive.
while IFS='|' read -r want text args; do
  [ -z "$want" ] && continue
  # shellcheck disable=SC2086
  "$ZOPLY" $args >out 2>err
  got=$?
  [ "$got" = "$want" ] || fail "zoply $args: status $got, want $want"
  grep -qF -- "$text" err || fail "zoply $args: no '$text' in: $(head -2 err)"
  [ "$(cat a.c)" = "$original" ] || { fail "zoply $args destroyed a.c"; printf '%s\n' "$original" > a.c; }
done <<'CASES'
2|Cannot open output file a.c: it is the input file a.c.|--out a.c a.c
2|Cannot open output file ./a.c: it is the input file a.c.|--out ./a.c a.c
2|Cannot open log file a.c: it is the input file a.c.|--log a.c a.c
2|Cannot open merged output file a.c: it is the input file a.c.|--mergedout a.c b.c a.c
2|Cannot open output file a.c: it is the input file a.c.|--out a.c --extrafiles list
1|Error while opening output: a.c is the input file a.c|--cabsonly a.c a.c
2|Cannot open output file a.c: it is the input file a.c.|--out a.c --patchFile a.c b.c
2|Cannot open log file list: it is the input file list.|--log list --extrafiles list
2|Cannot write /dev/full: No space left on device|--cabsonly /dev/full a.c
CASES

# "--verbose" before "--out" says so on standard output.
"$ZOPLY" --verbose --out o.c --mergedout m.c --cabsonly c.c a.c >out 2>/dev/null
grep -qx 'Setting output to o.c' out && grep -qx 'Setting merged output to m.c' out || fail "Setting lines: $(cat out)"
[ -f m.c ] && [ ! -s m.c ] || fail "merged output not created empty for one input"

# The log is complete whatever the ending: abort, parse-error limit, normal.
"$ZOPLY" --log l1.txt >/dev/null 2>&1
grep -q '^Error: No arguments for ZOP' l1.txt || fail "abort: log holds: $(cat l1.txt)"
{ echo 'void f(void) {'; for i in $(seq 25); do echo '  __try { } __finally { }'; done; echo '}'; } > many.c
"$ZOPLY" --log l2.txt --verbose --cabsonly o.c many.c >/dev/null 2>&1
[ $? = 1 ] && grep -q 'Frontend is parsing many.c' l2.txt || fail "parse-error limit: log holds: $(cat l2.txt)"
"$ZOPLY" --log l3.txt --MSVC --cabsonly o.c a.c >/dev/null 2>&1
grep -q 'Warning: Will work in MSVC mode' l3.txt || fail "normal end: log holds: $(cat l3.txt)"

[ "$failed" = 0 ] && echo OK
exit "$failed"
