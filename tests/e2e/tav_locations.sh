#!/usr/bin/env bash
# Code the thread translation makes (frames and pushes, the pieces of a cps
# function, spawned bodies, environments, the prototypes of all of them)
# points at the source function it comes from: each such definition sits
# under a line directive naming the program's file, never under the last
# directive of a header, so that gcc's messages about it lead to the user's
# code.  Every mode; the program's functions are named u_*.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
skip_unless_built
cd "$tmp"
cat > t.c <<'C'
#include "tav.h"
#include <stdio.h>
static __attribute__((cps)) int u_first(int n) {
  char buf[64] __attribute__((aligned(64)));
  buf[0] = (char)n;
  tav_yield();
  return buf[0];
}
__attribute__((cps)) int u_declared(int n);
struct u_pair { int a; double d; };
__attribute__((cps)) struct u_pair u_mk(int n) {
  struct u_pair p = { u_first(n), n * 0.5 };
  return p;
}
__attribute__((cps)) int u_walk(int n) {
  int k = 0;
  __attribute__((cps)) int u_inner(int m) { tav_yield(); return m + k; }
  __attribute__((cps)) int (*fp)(int) = u_declared;
  for (int i = 0; i < n; i++) { struct u_pair p = u_mk(i); k += p.a + fp(i); }
  tav_spawn { printf("inner %d\n", u_inner(k)); tav_yield(); }
  return k;
}
int u_declared(int n) { tav_yield(); return n; }
int main(void) {
  tav_spawn u_walk(3);
  return 0;
}
C
gcc -m32 -E -I"$ZOPLY_SOURCE_DIR/runtime" t.c -o t.i

# Each definition or prototype of a function, and each struct definition,
# whose name matches PAT, with the file of the directive it sits under
# (without directories).
cat > where.awk <<'AWK'
/^#line [0-9]+/ || /^# [0-9]+/ { if (NF >= 3) { f = $3; gsub(/"/, "", f); n = split(f, p, "/"); f = p[n] }; next }
function named(decl, at,   t, k, w) {
  if (decl !~ /\(/) return
  t = decl; sub(/\(.*/, "", t); k = split(t, w, /[ *]+/)
  if (w[k] ~ PAT) print w[k], at
}
/^struct [A-Za-z_0-9]+ \{/ { if ($2 ~ PAT) print $2, f; next }
/^\{/ { if (start != "") named(start, startf); start = ""; next }
/^[^ \t#}]/ { start = $0; startf = f }
/^[^ \t#}{].*\) *;$/ || (start != "" && /^ .*\) *;$/) { named(start, startf); start = "" }
AWK

for opts in "" "--goto 0" "--goto 2" "--etav" "--packed" "--etav --packed"; do
  tag=m${opts// /}
  # shellcheck disable=SC2086
  "$ZOPLY" $opts --out "$tag.c" t.i 2>"$tag.err" || { fail "[$opts] zoply failed: $(head -c 1000 "$tag.err")"; continue; }
  awk -v PAT='u_|tav_main|anon' -f where.awk "$tag.c" > "$tag.where"
  # The pieces, pushes and frames of every kind are there to be looked at.
  for made in u_first_push u_first_arglist __u_walk_spawn anon tav_main_spawn; do
    grep -q "^[^ ]*$made" "$tag.where" || fail "[$opts] no generated $made seen"
  done
  grep -v " t\.c$" "$tag.where" | sed "s/^/FAIL: [$opts] not under t.c: /" >&2 || true
  grep -qv " t\.c$" "$tag.where" && failed=1
done
exit "$failed"
