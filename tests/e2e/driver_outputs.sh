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
1|Error while opening output: Cannot open cabs output file a.c: it is the input file a.c|--cabsonly a.c a.c
2|Cannot open output file a.c: it is the input file a.c.|--out a.c --patchFile a.c b.c
2|Cannot open log file list: it is the input file list.|--log list --extrafiles list
2|Cannot write /dev/full: No space left on device|--cabsonly /dev/full a.c
CASES

# "--verbose" before "--out" says so on standard output.
"$ZOPLY" --verbose --out o.c --mergedout m.c --cabsonly c.c a.c >out 2>/dev/null
grep -qx 'Setting output to o.c' out && grep -qx 'Setting merged output to m.c' out || fail "Setting lines: $(cat out)"
[ -f m.c ] && [ ! -s m.c ] || fail "merged output not created empty for one input"

# A failed run leaves what was at an output's name untouched and makes no new
# file; written beside the name, nothing of it is left behind either. Each
# case: the option naming the output | the arguments after it.
printf 'int f( {\n' > bad.c
printf 'int f(double d) { switch (d) { case 1: return 1; } return 0; }\n' > elab.c
while IFS='|' read -r opt args; do
  [ -z "$opt" ] && continue
  echo old > keep.c
  rm -f new.c
  # shellcheck disable=SC2086
  "$ZOPLY" $opt keep.c $args >/dev/null 2>&1 && fail "zoply $opt keep.c $args: status 0"
  [ "$(cat keep.c 2>/dev/null)" = old ] || fail "zoply $opt keep.c $args: keep.c holds '$(cat keep.c 2>&1)'"
  # shellcheck disable=SC2086
  "$ZOPLY" $opt new.c $args >/dev/null 2>&1
  [ -e new.c ] && fail "zoply $opt new.c $args made new.c"
  ls -a | grep -q zoply- && { fail "zoply $opt $args left $(ls -a | grep zoply-)"; rm -f .*zoply-*; }
done <<'CASES'
--out|bad.c
--out|nosuch.c
--out|--donttav elab.c
--out|
--out|--donttav a.c bad.c
--cabsonly|bad.c
--mergedout|--donttav a.c bad.c
CASES

# Two inputs merged: both files written, status 0, on either road and with
# --stats.
printf 'int g(int a) { return a + 1; }\nint main(void) { return 0; }\n' > b.c
for args in --donttav "" "--stats --donttav"; do
  rm -f m.c o.c
  # shellcheck disable=SC2086
  "$ZOPLY" $args --mergedout m.c --out o.c a.c b.c >/dev/null 2>err
  st=$?
  [ "$st" = 0 ] && grep -q 'int g(int a' m.c && [ -s o.c ] || fail "--mergedout $args: status $st, $(head -1 err)"
done

# "--printProtos" keeps the prototypes of every input.
rm -f plimb.proto.h
"$ZOPLY" --printProtos --donttav --out o.c a.c b.c >/dev/null 2>&1
for fn in f g main; do
  grep -q "/\* $fn from" plimb.proto.h || fail "plimb.proto.h lacks $fn: $(grep from plimb.proto.h)"
done

# A check that fails after the output is printed ends the run with status 2,
# the output written completely: a checker error on the address of a va_list.
cat > va.c <<'C'
typedef __builtin_va_list va_list;
void g(va_list *p);
int f(int n, ...) { va_list ap; __builtin_va_start(ap, n); g(&ap); __builtin_va_end(ap); return n; }
C
rm -f vo.c
"$ZOPLY" --check --donttav --out vo.c va.c >/dev/null 2>&1
st=$?
[ "$st" = 2 ] && grep -q 'return (n);' vo.c || fail "--check with a failed check: status $st, $(wc -c < vo.c 2>&1) bytes"

# An output through a symbolic link replaces the file the link names.
echo old > target.c
ln -sf target.c link.c
"$ZOPLY" --donttav --out link.c a.c >/dev/null 2>&1
[ -L link.c ] && grep -q 'int f(int a' target.c || fail "--out through a link: $(ls -l link.c target.c)"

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
