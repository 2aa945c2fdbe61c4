/* Operators, conversions and side effects: every line prints a value the
   compiler computes one way and the elaborated program must compute the
   same way. */
#include <stdio.h>
#include <stdarg.h>

/* Runs one long sequence of expressions in main, printing after each small group so that a wrong
   value shows up near its cause. The groups are not independent: p, x and y carry their values
   from one to the next, so reordering lines alters the output. The helpers bump and side leave a
   trace, the first in counter and the second on stdout, of which operands were evaluated. */
struct inner { int a; short b; };
struct outer {
  int tag;
  union { int i; float f; };
  struct { char c; long l; };
  struct inner in;
  int arr[4];
};

static int counter;
static int bump(int by) { counter += by; return counter; }
static int side(int v) { printf("side(%d) ", v); return v; }

static int sum(int n, ...) {
  va_list ap;
  int s = 0;
  va_start(ap, n);
  for (int i = 0; i < n; i++) s += va_arg(ap, int);
  va_end(ap);
  return s;
}

/* The variadic arguments must be doubles, since va_arg reads them as such, and n = 0 yields 0
   instead of dividing by zero. */
static double avg(int n, ...) {
  va_list ap;
  double s = 0;
  va_start(ap, n);
  for (int i = 0; i < n; i++) s += va_arg(ap, double);
  va_end(ap);
  return n ? s / n : 0;
}

enum color { RED, GREEN = 5, BLUE };

int main(void) {
  signed char sc = -3;
  unsigned char uc = 250;
  short sh = -1234;
  unsigned short us = 60000;
  int i = -7, j = 3;
  unsigned u = 4000000000u;
  long l = -100000L;
  unsigned long ul = 3000000000ul;
  long long ll = -5000000000LL;
  unsigned long long ull = 18000000000000000000ull;
  float f = 1.5f;
  double d = -2.25;
  int arr[5] = {10, 20, 30, 40, 50};
  int *p = arr + 1, *q = &arr[4];
  char buf[8] = "hello";

  printf("%d %d %d %d\n", sc + uc, uc * 2, sh / j, us % 7);
  /* Division truncates toward zero, so -7 / 3 is -2 and the remainder keeps the dividend's sign,
     -1. */
  printf("%d %d %u %u\n", i / j, i % j, u / 3, u >> 3);
  printf("%d %d %d\n", i << 2, i >> 1, (int)(uc << 24 >> 24));
  printf("%ld %lu %lld %llu\n", l * 3, ul + 1, ll / 7, ull % 1000);
  /* Against an unsigned operand i becomes 4294967289, so both u > i and i < 0u are 0, while sc and
     uc promote to int and compare as -3 < 250. */
  printf("%d %d %d %d\n", u > i, i < 0u, -1 < 0, sc < uc);
  printf("%d %d %d %d %d %d\n", i & j, i | j, i ^ j, ~i, !i, -i);
  printf("%.3f %.3f %.3f %d\n", f * d, d / f, f + i, (int)(d * 10));
  printf("%d %d %d %d\n", (int)(p - arr), (int)(q - p), *(p + 2), p[1]);
  printf("%d %d %d %d\n", p < q, p == arr + 1, p != 0, 0 == q);
  printf("%d %d\n", 2[arr], *(arr + 3));
  printf("%c %d %d\n", buf[1], (int)sizeof buf, (int)sizeof(arr) / (int)sizeof arr[0]);
  printf("%d %d %d\n", RED, GREEN, BLUE + 1);

  /* increments and compound assignments, also through casts and pointers */
  int k = 5;
  int a1 = k++;
  /* k++ gave 5 and left k at 6, so ++k adds 7 and the pair prints as 12 7. */
  a1 += ++k;
  printf("%d %d\n", a1, k);
  /* Starting from 7, k goes through 4, 16, 5, 0, 0, 0, 0 and 64, and ends at 69. */
  k -= 3; k *= 4; k /= 3; k %= 5; k <<= 3; k >>= 1; k &= 0x1f; k |= 0x40; k ^= 0x5;
  printf("%d\n", k);
  /* 260 does not fit and wraps to 4; the next line takes sc from -3 to -133, which gcc's
     conversion wraps to 123. */
  uc += 10;
  sc -= 130;
  printf("%d %d\n", uc, sc);
  *p += 5;
  p[1] *= 2;
  (*q)--;
  printf("%d %d %d %d\n", arr[1], arr[2], arr[4], *p++);
  printf("%d\n", *--p);
  double dd = 1;
  dd += 2.5;
  dd++;
  printf("%.2f\n", dd);
  int *pp = arr;
  pp += 2;
  pp++;
  printf("%d\n", *pp);

  /* chained and nested assignments */
  int x, y, z;
  x = y = z = 9;
  printf("%d %d %d\n", x, y, z);
  y = (arr[0] = x + 1);
  printf("%d %d\n", y, arr[0]);

  /* conditional expressions with side effects */
  counter = 0;
  int c1 = i < 0 ? bump(1) : bump(100);
  /* Only the chosen arm runs, so counter grows by 1 and then by 100, giving 1 101 101. */
  int c2 = i > 0 ? bump(1) : bump(100);
  printf("%d %d %d\n", c1, c2, counter);
  double mix = j > 2 ? j : d;
  printf("%.2f\n", mix);
  int gn = 0 ?: 7;
  /* The omitted middle operand reuses the tested value, so side(3) runs once and side(4) not at
     all. */
  int gm = side(3) ?: side(4);
  printf("%d %d\n", gn, gm);
  *(j > 1 ? &x : &y) = 42;
  printf("%d %d\n", x, y);
  int *which = j > 5 ? &x : &y;
  printf("%d\n", *which);
  i < 0 ? side(1) : side(2);
  printf("\n");

  /* && and || with side effects, as values and as conditions */
  int t1 = side(0) && side(1);
  /* side(3) must not print, because a nonzero left operand settles the ||; the result is 1, not 2. */
  int t2 = side(2) || side(3);
  int t3 = side(0) || side(5);
  int t4 = side(6) && side(0);
  printf("%d %d %d %d\n", t1, t2, t3, t4);
  if (side(1) && (side(0) || side(8))) printf("yes\n"); else printf("no\n");
  int nt = !side(0);
  nt += !!side(9);
  nt += !p;
  printf("%d\n", nt);

  /* commas */
  int cm = (side(1), side(2), side(3));
  printf("%d\n", cm);
  int cn = (x = 1, y = 2, x + y);
  printf("%d\n", cn);

  /* statement expressions */
  int se = ({ int t = 4; t * t; });
  int se2 = ({ int t = 1; if (j) t = 2; L: t + 10; });
  printf("%d %d\n", se, se2);
  ({ side(11); });
  printf("\n");

  /* compound literals and members, unnamed ones included */
  struct outer o = {1, {7}, {'z', 99}, {3, 4}, {1, 2, 3, 4}};
  o.i += 1;
  o.l *= 2;
  struct outer *op = &o;
  op->in.b = (short)(op->in.a + o.c);
  printf("%d %d %c %ld %d %d\n", o.tag, o.i, o.c, op->l, op->in.b, op->arr[2]);
  int *lit = (int[]){5, 6, 7};
  struct inner si = (struct inner){8, 9};
  printf("%d %d %d\n", lit[2], si.a, ((struct inner){1, 2}).b);
  union u { int i; float f; } uu = (union u)3;
  printf("%d\n", uu.i);

  /* casts as lvalues and values */
  long lv = 0;
  (*(int *)&lv) = 77;
  printf("%ld %d %d\n", lv, (int)(char)300, (unsigned char)-1);
  printf("%d %d\n", (int)3.99, (int)-3.99);

  /* builtins */
  printf("%d %d\n", __builtin_constant_p(3), __builtin_constant_p(i));
  int cp = 0;
  /* The operand is not evaluated, so cp is still 0 afterwards. */
  int bc = __builtin_constant_p(cp++);
  printf("%d %d\n", bc, cp);
  printf("%d %d\n", __builtin_types_compatible_p(int, signed int), __builtin_types_compatible_p(int, long));
  printf("%d\n", (int)__builtin_expect(j, 3));
  printf("%d %.2f\n", sum(4, 1, 2, 3, 4), avg(2, 1.0, 2.0));
  printf("%d\n", __builtin_abs(-5));
  return 0;
}
