/* Globals, function names and dereferences in the arguments of cps calls,
   and a callee whose parameter has no name. */
#include "tav.h"
#include <stdio.h>

int g = 3;
int table[4] = {1, 2, 3, 4};
struct box { int v; struct box *next; };
int sq(int x) { return x * x; }

__attribute__((cps)) int sum3(int a, int b, int c) { tav_yield(); return a + b + c; }
__attribute__((cps)) int apply(int (*f)(int), int v) { tav_yield(); return f(v); }
__attribute__((cps)) int unnamed(int, int);
__attribute__((cps)) int unnamed(int a, int b) { return a - b; }
__attribute__((cps)) void show(const char *s, int *p) { printf("%s %d\n", s, *p); }

__attribute__((cps)) void run(void) {
  struct box b2 = {20, 0};
  struct box b1 = {10, &b2};
  struct box *p = &b1;
  int r;
  int k = 2;
  r = sum3(g, table[k], p->next->v);
  printf("sum3 %d\n", r);
  r = apply(sq, g + k);
  printf("apply %d\n", r);
  r = unnamed(*&table[3], p->v);
  printf("unnamed %d\n", r);
  show("global", &g);
  r = sum3(1, 2, k);
  printf("plain %d\n", r);
}

int main(void) {
  tav_spawn run();
  return 0;
}
