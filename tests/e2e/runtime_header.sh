#!/usr/bin/env bash
# The run-time header is what every threaded program includes before it is
# preprocessed: zoply's front end must parse it (natively preprocessed and
# for -m32, where the size type differs) and gcc must accept it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"

cat > prog.c <<'C'
#include "tav.h"
static tav_condvar *cv;
int main(void) { cv = tav_condvar_new(); tav_signal(cv); return 0; }
C
inc="$ZOPLY_SOURCE_DIR/runtime"
modes=("")
if gcc -m32 -E -x c /dev/null -o /dev/null 2>/dev/null; then modes+=(-m32); fi
for m in "${modes[@]}"; do
  gcc $m -E -I"$inc" prog.c -o prog.i || { fail "gcc -E $m"; continue; }
  "$ZOPLY" --cabsonly out.c prog.i 2>err || fail "zoply --cabsonly $m: status $?: $(cat err)"
  grep -q 'tav_main' out.c || fail "$m: main is not renamed"
  [ "$(grep -o '__attribute__ ( ( cps ) )' out.c | wc -l)" -eq 5 ] || fail "$m: not five cps primitives"
  grep -q 'tav_need_cont' out.c || fail "$m: tav_self lost its attribute"
  gcc $m -fsyntax-only -Wall -Wno-attributes -Werror prog.i 2>err || fail "gcc $m rejects the header: $(cat err)"
done
exit "$failed"
