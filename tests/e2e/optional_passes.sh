#!/usr/bin/env bash
# Small programs through the optional passes (simplify with its struct
# splitting and lowering options, partial evaluation, points-to), each built
# with gcc -m32 as written and from zoply's output: same status, same output,
# and zoply itself must succeed without a word of its own on standard
# error beyond what the case allows.
#
# The cases: "=== name | options | message that must appear (- for none)",
# then each file after "--- name"; main.c is the program, any other file is
# built apart with gcc and linked to both programs (code zoply does not see).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"

skip_without_m32
skip_without_features
skip_unless_built --donttav

cat >cases.txt <<'CASES'
=== struct assigned from a converted read | --dosimplify | -
--- main.c
typedef struct { unsigned char op; unsigned char bits; unsigned short val; } code;
int main(void) {
  static const code tab[2] = {{1, 2, 3}, {4, 5, 6}};
  const code *p = tab;
  int i = 1;
  code here;
  here = p[i];
  return here.val - 6 + here.op - 4;
}
=== struct values with a const member | --dosimplify | -
--- main.c
#include <stdio.h>
#include <stdint.h>
struct S { int a; volatile uint32_t v; const uint32_t c; };
int take(struct S s);
static struct S g = {1, 2, 3};
static volatile struct S *gp = &g;
int main(void) { printf("%d\n", take(*gp)); return 0; }
--- lib.c
#include <stdint.h>
struct S { int a; volatile uint32_t v; const uint32_t c; };
int take(struct S s) { return s.a * 100 + s.v * 10 + s.c; }
=== unnamed bit-field | --dosimplify | -
--- main.c
#include <stdio.h>
struct S { int a; int : 4; int b; int : 0; char c; };
static int f(struct S s) { return s.a + s.b * 10 + s.c * 100; }
int main(void) { struct S s; s.a = 1; s.b = 2; s.c = 3; printf("%d\n", f(s)); return f(s) - 321; }
=== calls through pointers to functions with struct parameters | --dosimplify | -
--- main.c
#include <stdio.h>
struct S { int a; int b; };
static int k1(struct S s) { return s.a * 10 + s.b; }
static int k2(struct S s) { return s.a + s.b * 10; }
int (*gfp)(struct S) = k1;
struct H { int (*fp)(struct S); int z; };
int main(void) {
  struct S s; struct H h; int (*lp)(struct S) = k2;
  s.a = 1; s.b = 2; h.fp = k2; h.z = 0;
  printf("%d %d %d %d\n", gfp(s), h.fp(s), lp(s), k1(s));
  return 0;
}
=== interface seen by code built apart | --dosimplify | -
--- main.c
#include <stdio.h>
struct C { char a; char b; };
int call_apply(void);
int run(int (*cb)(struct C), struct C c) { return cb(c); }
static int cb(struct C c) { return c.a * c.b; }
int apply(struct C c) { return c.a + c.b; }
static int inner(struct C c) { return c.a - c.b; }
int main(void) { struct C x = {3, 4}; printf("%d %d %d\n", call_apply(), run(cb, x), inner(x)); return 0; }
--- lib.c
struct C { char a; char b; };
int apply(struct C c);
int call_apply(void) { struct C kc = {5, 7}; return apply(kc); }
=== formal kept whole for a nested struct used whole | --dosimplify | kept whole because a nested struct of it is used whole
--- main.c
struct I { int a; int b; };
struct O { struct I s; int z; };
static int g(struct I i) { return i.a + i.b; }
static int h(struct O o) { return g(o.s) + o.z; }
int main(void) { struct O o = {{1, 2}, 3}; return h(o) - 6; }
=== right operands of and and or read only when their left says so | --dosimplify --useLogicalOperators | -
--- main.c
#include <stdio.h>
static int f(int *p) { return p && *p; }
static int g(int *p) { return !p || *p; }
static int h(int *p, int *q) { return p && (q && *q == *p); }
int main(void) {
  int x = 1, y = 1;
  printf("%d %d %d %d %d %d\n", f(0), f(&x), g(0), g(&x), h(&x, 0), h(&x, &y));
  return 0;
}
=== conditional expressions kept by elaboration | --dosimplify --useLogicalOperators | -
--- main.c
#include <stdio.h>
struct P { int x; int y; };
int main(int argc, char **argv) {
  int a = 3, b = 4, *p = 0, x, y;
  struct P s = {1, 2}, t = {3, 4}, u;
  int c = argc > 5;
  x = c ? a : b;
  y = c ? *p : b + 1;
  u = c ? s : t;
  printf("%d %d %d\n", x, y, u.y);
  return x - 4;
}
=== constants forgotten after a call that returns twice | --domakeCFG --dopartial | -
--- main.c
#include <stdio.h>
static void *buf[5];
__attribute__((noinline)) static void jump(void) { __builtin_longjmp(buf, 1); }
__attribute__((noinline)) static int foo(int x) {
  int a = 0;
  if (__builtin_setjmp(buf) == 0) for (;;) { a = 1; jump(); }
  if (a == 0) return 0;
  return x;
}
int main(void) { printf("%d\n", foo(7)); return 0; }
=== constants forgotten after a call that returns twice (points-to) | --domakeCFG --doptranal --dopartial --partial_use_ptranal_alias | -
--- main.c
#include <stdio.h>
static void *buf[5];
__attribute__((noinline)) static void jump(void) { __builtin_longjmp(buf, 1); }
__attribute__((noinline)) static int foo(int x) {
  int a = 0;
  if (__builtin_setjmp(buf) == 0) for (;;) { a = 1; jump(); }
  if (a == 0) return 0;
  return x;
}
int main(void) { printf("%d\n", foo(7)); return 0; }
=== body shared with callers outside the evaluated region | --domakeCFG --dopartial --partial_root_function f | -
--- main.c
#include <stdio.h>
static int h(int a) { if (a == 1) return 10; return 20; }
static int k(int a) { return a * 2; }
int f(void) { return h(1) + k(3); }
static int (*pk)(int) = k;
int main(void) { printf("%d %d %d\n", f(), h(2), pk(5)); return 0; }
=== may-alias lines with undefined values conservative | --doptranal --ptr_conservative --ptr_may_aliases | -
--- main.c
int *ext(void);
int x;
int main(void) { int *p; p = ext(); return p == &x; }
--- lib.c
extern int x;
int *ext(void) { return &x; }
CASES

awk -v dir="$tmp/cases" '
  /^=== / { n++; d = dir "/" n; system("mkdir -p " d); sub(/^=== /, ""); print > (d "/case"); next }
  /^--- / { f = d "/" substr($0, 5); next }
  { print > f }' cases.txt

for d in cases/*; do
  IFS='|' read -r name opts msg <"$d/case"
  name=$(echo $name); msg=$(echo "$msg" | sed 's/^ *//; s/ *$//')
  apart=()
  for s in "$d"/*.c; do
    [ "$(basename "$s")" = main.c ] && continue
    gcc -m32 -w -c "$s" -o "${s%.c}.o" || { fail "$name: cannot build $(basename "$s")"; continue 2; }
    apart+=("${s%.c}.o")
  done
  gcc -m32 -w "$d/main.c" "${apart[@]}" -o "$d/want" || { fail "$name: gcc cannot build the program"; continue; }
  "$d/want" >"$d/want.out" 2>&1
  want=$?
  gcc -m32 -E "$d/main.c" -o "$d/main.i"
  # shellcheck disable=SC2086
  if ! "$ZOPLY_FEATURES" --donttav --check $opts --out "$d/got.c" "$d/main.i" >"$d/log" 2>"$d/err"; then
    fail "$name: zoply failed: $(grep -v '^First ZOP check' "$d/err" | head -3)"
    continue
  fi
  grep -q 'Fatal error\|ZOP invariant broken' "$d/log" "$d/err" && fail "$name: $(grep -h -m2 'Fatal error\|ZOP invariant broken' "$d/log" "$d/err")"
  if [ "$msg" != "-" ]; then
    grep -qF -- "$msg" "$d/err" || fail "$name: no '$msg' in: $(head -3 "$d/err")"
  fi
  gcc -m32 -w "$d/got.c" "${apart[@]}" -o "$d/got" 2>"$d/cc" || { fail "$name: output does not build: $(grep -m2 error "$d/cc")"; continue; }
  "$d/got" >"$d/got.out" 2>&1
  got=$?
  [ "$got" = "$want" ] || fail "$name: status $got, gcc's build $want"
  cmp -s "$d/want.out" "$d/got.out" || fail "$name: prints '$(head -c 200 "$d/got.out")', gcc's build '$(head -c 200 "$d/want.out")'"
done
exit "$failed"
