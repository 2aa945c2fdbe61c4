#!/usr/bin/env bash
# Patch files applied through the binary: the patched file is written with
# --printPatched, compiled with gcc and run; faults in a patch file end the
# run with a located error.
set -uo pipefail
src="$ZOPLY_SOURCE_DIR/tests/e2e/patch"
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
cp "$src"/scale.c "$src"/*.patch .

# Runs the patcher on scale.c with the patch $1; the patched program's output
# must be $2.
expect_run() {
  rm -f scale.c.patched
  if ! "$ZOPLY" --patchFile "$1" --printPatched --cabsonly /dev/null scale.c >out 2>err; then
    fail "$1: status $?: $(cat err)"
    return
  fi
  [ -s scale.c.patched ] || { fail "$1: no scale.c.patched"; return; }
  if ! gcc -std=gnu11 -w -x c scale.c.patched -o prog 2>gccerr; then
    fail "$1: patched file does not compile: $(cat gccerr)"
    return
  fi
  got=$(./prog)
  [ "$got" = "$2" ] || fail "$1: program printed '$got', expected '$2'"
}

gcc -std=gnu11 -w scale.c -o orig && [ "$(./orig)" = $'sum=30\nlast=40' ] || fail "the input itself"
expect_run norules.patch $'sum=30\nlast=40'
# Calls rewritten inside main (also in the else-if chain), the limit raised,
# the table declaration replaced by two declarations.
expect_run scale.patch $'sum=64\nlast=63'
grep -q 'table_used' scale.c.patched || fail "second replacement declaration missing"
grep -q 'old_scale ( i ,' scale.c.patched && fail "a call was left in the old order"

# patchDebug prints the compared constructs as C on standard output.
"$ZOPLY" --patchFile scale.patch --tr patchDebug --cabsonly /dev/null scale.c >dbg 2>dbgerr ||
  fail "patchDebug run: $(cat dbgerr)"
grep -qF 'old_scale ( @expr ( x ) , @expr ( k ) )' dbg || fail "patchDebug printed no pattern"
grep -qF '%%% patchDebug: considering applying expr pattern at line 3' dbgerr || fail "no patchDebug trace"

# A replacement with an unbound variable: a located error naming it, status
# 2, and no patched file.
rm -f scale.c.patched
"$ZOPLY" --patchFile unbound.patch --printPatched --cabsonly /dev/null scale.c >out 2>err
rc=$?
[ "$rc" = 2 ] || fail "unbound variable: status $rc"
grep -qF 'Error: unbound.patch:3:' err || fail "no located error: $(cat err)"
grep -qF 'pattern variable y' err && grep -qF 'name not found: y' err || fail "variable not named: $(cat err)"
grep -qF 'Fatal error: exception Errormsg.Error' err || fail "not the abort: $(cat err)"
[ ! -e scale.c.patched ] || fail "patched file written despite the error"

[ "$failed" = 0 ] && echo OK
exit "$failed"
