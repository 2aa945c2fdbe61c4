#!/usr/bin/env bash
# Small programs where a literal simplification goes wrong, each built with
# gcc -m32 as written and after "--dosimplify" (and "--domakeCFG"): same exit
# status and output. A byte-aligned bit-field between live bytes, sizeof of
# a padded split struct, the address of a struct formal, a nested struct of
# a split variable used whole, a struct argument (a local's, a formal's) to a
# function built apart, double and long long members at gcc's offsets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
[ -x "${ZOPLY_FEATURES:-}" ] || { echo "SKIP: no test driver" >&2; exit 77; }
printf 'int main(void){return 0;}\n' >"$tmp/probe.c"
if ! "$ZOPLY" --donttav --out "$tmp/probe.out.c" "$tmp/probe.c" 2>/dev/null; then
  echo "SKIP: elaboration is not built yet" >&2
  exit 77
fi

gcc -m32 -x c -o "$tmp/probe" "$tmp/probe.c" 2>/dev/null || { echo "SKIP: no gcc -m32" >&2; exit 77; }

cat >"$tmp/bitfield.c" <<'C'
struct B { char c; unsigned b : 8; char d; unsigned e : 8; };
int printf(const char *, ...);
int main(void) {
  struct B x = {1, 2, 3, 4}, *p = &x;
  p->b = 200;
  p->e = 7;
  printf("%d %d %d %d\n", p->c, p->b, p->d, p->e);
  return p->c == 1 && p->d == 3 ? 0 : 1;
}
C
cat >"$tmp/sizeof.c" <<'C'
struct P { char c; int i; };
int printf(const char *, ...);
int main(void) {
  struct P v;
  v.c = 1; v.i = 2;
  printf("%d %d\n", (int)sizeof(v), v.c + v.i);
  return sizeof(v) == 8 ? 0 : 1;
}
C
cat >"$tmp/formal.c" <<'C'
struct S { int x; int y; };
int printf(const char *, ...);
static int get(int *p) { return *p; }
static int f(struct S s) { s.y += 1; return get(&s.x) * 10 + s.y; }
int main(void) {
  struct S a = {4, 5};
  printf("%d\n", f(a));
  return f(a) == 46 ? 0 : 1;
}
C
cat >"$tmp/inner.c" <<'C'
struct I { int a; int b; };
struct O { struct I in; int z; };
int printf(const char *, ...);
int main(void) {
  struct O v;
  struct I w, *p = &w;
  v.in.a = 1; v.in.b = 2; v.z = 3;
  *p = v.in;
  printf("%d %d %d\n", w.a, w.b, v.z);
  return w.a + w.b == 3 ? 0 : 1;
}
C
cat >"$tmp/apart.c" <<'C'
struct S { int x; char c; double d; };
int g(struct S s) { return s.x + s.c + (int)s.d; }
C
cat >"$tmp/caller.c" <<'C'
struct S { int x; char c; double d; };
int g(struct S s);
int printf(const char *, ...);
static int pass(struct S s) { s.x += 1; return g(s); }
int main(void) {
  struct S v;
  v.x = 1; v.c = 2; v.d = 3.0;
  printf("%d %d\n", g(v), pass(v));
  return g(v) == 6 && pass(v) == 7 ? 0 : 1;
}
C
# double and long long members after a char, in an array reached through a
# pointer: the byte offsets the simplification computes must be gcc's.
cat >"$tmp/layout.c" <<'C'
struct D { char c; double d; long long l; char e; };
int printf(const char *, ...);
int main(void) {
  struct D a[3], *p = a;
  int i;
  for (i = 0; i < 3; i++) { p[i].c = i; p[i].d = i + 0.5; p[i].l = 10LL * i; p[i].e = 7; }
  printf("%d %d %d\n", (int)sizeof(struct D), (int)((char *)&a[1].d - (char *)a), (int)((char *)&a[1].l - (char *)a));
  for (i = 0; i < 3; i++) printf("%d %g %lld %d\n", p[i].c, p[i].d, p[i].l, p[i].e);
  return sizeof(struct D) == 24 ? 0 : 1;
}
C

gcc -m32 -c -o "$tmp/apart.o" "$tmp/apart.c"
for t in bitfield sizeof formal inner caller layout; do
  extra=""
  [ "$t" = caller ] && extra="$tmp/apart.o"
  gcc -m32 -w -o "$tmp/$t.orig" "$tmp/$t.c" $extra
  set +e
  "$tmp/$t.orig" >"$tmp/$t.orig.out"
  want=$?
  set -e
  for mode in "--dosimplify" "--dosimplify --domakeCFG" "--dosimplify --no-split-structs"; do
    # shellcheck disable=SC2086
    if ! "$ZOPLY_FEATURES" --check --donttav $mode --docheckThreeAddress --out "$tmp/$t.zop.c" "$tmp/$t.c" \
        >"$tmp/$t.log" 2>&1; then
      fail "$t ($mode): zoply failed: $(head -3 "$tmp/$t.log")"
      continue
    fi
    if ! gcc -m32 -w -o "$tmp/$t.new" "$tmp/$t.zop.c" $extra 2>"$tmp/$t.cc"; then
      fail "$t ($mode): output does not compile: $(head -3 "$tmp/$t.cc")"
      continue
    fi
    set +e
    "$tmp/$t.new" >"$tmp/$t.new.out"
    got=$?
    set -e
    [ "$got" = "$want" ] || fail "$t ($mode): status $got, not $want"
    cmp -s "$tmp/$t.orig.out" "$tmp/$t.new.out" || fail "$t ($mode): output differs"
  done
done
exit "$failed"
