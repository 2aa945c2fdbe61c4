#!/usr/bin/env bash
# Exit statuses and the messages that go with them.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
printf 'int x;\nint f(int a) { return a; }\n' > a.c
printf 'int f( {\n' > bad.c
mkdir adir
{ echo 'void f(void) {'; for i in $(seq 25); do echo '  __try { } __finally { }'; done; echo '}'; } > many.c

# Each case: expected status | text expected on standard error | arguments.
while IFS='|' read -r want text args; do
  [ -z "$want" ] && continue
  # shellcheck disable=SC2086
  env -u ZOP_MACHINE "$ZOPLY" $args >out 2>err
  got=$?
  if [ "$got" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" err; }; then
    echo "FAIL: zoply $args: status $got (want $want), stderr:" >&2
    sed 's/^/    /' err | head -5 >&2
    failed=1
  fi
done <<'CASES'
2|Error: No arguments for ZOP|
2|Fatal error: exception Errormsg.Error|--out o.c
2|zoply: unknown option `--nosuch'.|--nosuch a.c
2|zoply: option `--stage' needs an argument.|a.c --stage
2|zoply: wrong argument `x'; option `--goto' expects an integer.|--goto x a.c
2|Usage: zoply [options] source-files|--nosuch
1|Error while opening output: |--cabsonly nodir/o.c a.c
1|Too many errors. Aborting.|--cabsonly o.c many.c
2|Fatal error: exception Frontend.ParseError("Parse error")|--cabsonly o.c bad.c
2|Error: Cannot find input file nosuch.c|--cabsonly o.c nosuch.c
2|Caught Errormsg.Error while parsing|--cabsonly o.c nosuch.c
2|Error: Cannot read adir: Is a directory|--cabsonly o.c adir
2|Error: Cannot find extra file: nolist|--extrafiles nolist a.c
2|Error: ZOP_MACHINE environment variable is not set|--envmachine --cabsonly o.c a.c
2|There were parsing errors in a.c|--envmachine --cabsonly o.c a.c
0|Warning: Will work in MSVC mode|--MSVC --cabsonly o.c a.c
0||--cabsonly o.c a.c
CASES

# An input that does not elaborate stops the run before the next one is
# read: its errors are not the next input's parsing errors.
printf 'int f(double d) { switch (d) { case 1: return 1; } return 0; }\n' > elab.c
"$ZOPLY" --donttav --out o3.c elab.c a.c >out 2>err
st=$?
{ [ "$st" = 2 ] && grep -q 'Cabs2zop had some errors' err && ! grep -q 'parsing errors' err; } ||
  fail "an elaboration error before a second input: status $st, $(grep -m1 -E 'errors' err)"

# A run without --out fails with a message or writes nothing; one with --out
# that ends with status 0 has written the translation. Never a silent success
# with an empty output.
"$ZOPLY" --out t.c a.c >out 2>err
st=$?
if [ "$st" = 0 ]; then
  [ -s t.c ] || fail "status 0 but t.c is empty"
else
  grep -q '^Error: ' err || fail "status $st without an error message"
fi


[ "$failed" = 0 ] && echo OK
exit "$failed"
