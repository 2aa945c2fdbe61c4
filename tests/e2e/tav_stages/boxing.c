/* Locals, arrays and formals whose address is taken, passed to unsafe, safe
   and cps callees. */
#include "tav.h"
#include <stdio.h>

#pragma tav_no_retain("add_one")

/* Follows addresses of locals and formals through plain and cps calls: keep stores one in the
   global kept, and later writes through kept must reach the same variable, even after a yield.
   main spawns run, which calls the cases in turn. */
int *kept;
void keep(int *p) { kept = p; }
void add_one(int *p) { *p += 1; }
__attribute__((cps)) void twice(int *p) { tav_yield(); *p *= 2; }

struct pair { int a; int b; };

__attribute__((cps)) int locals(int start) {
  int x = start;
  int a[4];
  struct pair s;
  int i;
  keep(&x);
  add_one(&x);
  twice(&x);
  *kept += 10;
  for (i = 0; i < 4; i++) a[i] = i * x;
  s.a = a[3];
  /* Both arms give &s.a, so 54 becomes 108. */
  twice(&s.b == 0 ? &s.a : &s.a);
  if (&x == kept) s.b = 1; else s.b = 2;
  return x + a[1] + s.a + s.b;
}

__attribute__((cps)) int formal(int n, int m) {
  twice(&n);
  keep(&m);
  tav_yield();
  *kept = *kept + 1;
  /* formal(5, 7) gets here with n at 10 and m at 8 and returns 10008; formal(60, 1) returns 120. */
  if (n > 100) return n;
  return n * 1000 + m;
}

__attribute__((cps)) void nothing_returned(int k) {
  int y = k;
  twice(&y);
  printf("nothing_returned %d\n", y);
}

__attribute__((cps)) void run(void) {
  int r;
  r = locals(3);
  printf("locals %d\n", r);
  r = formal(5, 7);
  printf("formal %d\n", r);
  r = formal(60, 1);
  printf("formal %d\n", r);
  nothing_returned(21);
}

int main(void) {
  tav_spawn run();
  return 0;
}
