/* Locals, arrays and formals of cps functions whose addresses go to unsafe,
   safe and cps callees; cps calls with globals and *p as arguments, their
   results into fields, globals, statics and nowhere, in loops and switches. */
#include "tav.h"
int printf(const char *, ...);

int kept_total;
int *kept;
void keep(int *p) { kept = p; }
int peek(const int *p) { return *p; }
#pragma tav_no_retain("peek")

struct pair { int a, b; };
int g = 5;

__attribute__((cps)) int twice(int v) { tav_yield(); return 2 * v; }
__attribute__((cps)) void bump(int *p) { tav_yield(); *p += 1; }
__attribute__((cps)) int sum(int *a, int n) {
  int i, s = 0;
  for (i = 0; i < n; i++) { s += a[i]; tav_yield(); }
  return s;
}

__attribute__((cps)) int work(int f) {
  int x = 1, y = 2, arr[4] = {1, 2, 3, 4}, i, *p = &y;
  static int st;
  struct pair pr;
  keep(&x);
  x += peek(&y);
  bump(&f);
  bump(&arr[2]);
  pr.a = twice(f);
  pr.b = twice(*p);
  g = twice(g);
  st = twice(st + 1);
  twice(100);
  for (i = 0; i < 3; i++) x += twice(i);
  switch (f) {
    case 4: x += twice(10); break;
    default: x += twice(1000);
  }
  *kept += 1;
  return x + pr.a + pr.b + st + sum(arr, 4);
}

int main(void) {
  int r;
  r = work(3);
  printf("%d %d\n", r, g);
  r = work(0);
  printf("%d %d\n", r, g);
  return 0;
}
