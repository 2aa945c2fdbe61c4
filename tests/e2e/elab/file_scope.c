/* File-scope declarations whose sizes, types and initialisers hold
   expressions that would need code inside a function (conditionals, && and
   ||, increments: none is evaluated), and floating builtins that the
   compiler folds. */
#include <stdio.h>

int a = 1, d = 3;
double b = 2;
int y;
int r = sizeof(a ? a : b);
char buf[sizeof(a ? a : d) + sizeof(a && b) + sizeof(a || b)];
int s4 = sizeof(a++) + sizeof(--b) + __alignof__(a ? b : a);
__typeof__(a ? a : b) t = 5;
__typeof__(a || d) u = 7;
int arr[(1 && 2) + (0 || 3)];
int z = __builtin_constant_p(y) + 2 * __builtin_constant_p(3);
double di = __builtin_inf();
float fi = __builtin_inff();
long double li = __builtin_infl();
double dh = -__builtin_huge_val();
double dn = __builtin_nan("");
double dn0 = __builtin_nan("0");
float fn = __builtin_nanf("");

int main(void) {
  printf("%d %d %d %g %d %d %d\n", r, (int)sizeof(buf), s4, t, u, (int)sizeof(arr), z);
  printf("%g %g %Lg %g %d %d %d %d %d\n", di, fi, li, dh, dn != dn, dn0 != dn0, fn != fn, a, (int)b);
  return 0;
}
