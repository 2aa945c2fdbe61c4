#!/usr/bin/env bash
# The translation's stage runner through the driver: "--stage" stops early
# (a negative number runs no stage) and the partly translated file is still
# written; "--tr tav" names each stage that runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"
cat > t.c <<'C'
#pragma tav_no_retain("f")
void f(void) { tav_spawn { f(); } }
C
"$ZOPLY" --donttav --out plain.c t.c 2>/dev/null
"$ZOPLY" --stage -1 --out none.c t.c 2>none.err || fail "--stage -1 failed: $(cat none.err)"
cmp -s plain.c none.c || fail "--stage -1 changed the file"
grep -qx "Exit" none.err || fail "--stage -1 did not log Exit: $(cat none.err)"
"$ZOPLY" --tr tav --stage 0 --out zero.c t.c 2>zero.err || fail "--stage 0 failed: $(cat zero.err)"
grep -q "tav: Stage 0: Initialize safe functions" zero.err || fail "stage 0 not traced: $(head -3 zero.err)"
grep -q "tav: Stage 1:" zero.err && fail "--stage 0 ran stage 1"
grep -q "/\* safe functions: f\*/" zero.c || fail "stage 0 left no comment"
grep -q "tav_spawn" zero.c || fail "the spawn was lifted by stage 0"
exit "$failed"
