/* GNU nested functions share the variables of the function around them
   (stages-from: 2; before it they are still nested, and their forward
   declarations are not):
   they write them, read them after another nested function changed them,
   index the arrays, call each other and themselves. */
#include "tav.h"
int printf(const char *, ...);

int apply(int (*f)(int), int v) { return f(v); }
int twice(int v) { return 2 * v; }

int outer(int n) {
  int calls = 0, hist[3] = {0, 0, 0};
  struct { int lo, hi; } range = {100, -100};
  auto int odd(int k);
  void note(int k) {
    calls++;
    hist[k % 3]++;
    if (k < range.lo) range.lo = k;
    if (k > range.hi) range.hi = k;
  }
  int even(int k) { note(k); return k == 0 ? 1 : odd(k - 1); }
  int odd(int k) { note(k); return k == 0 ? 0 : even(k - 1); }
  int fact(int k) { note(k); return k <= 1 ? 1 : k * fact(k - 1); }
  int before, after;
  before = calls;
  int e = even(n);
  after = calls;
  printf("%d %d %d %d\n", e, before, after, fact(4));
  printf("%d %d %d %d %d\n", hist[0], hist[1], hist[2], range.lo, range.hi);
  return calls + apply(twice, n);
}

__attribute__((cps)) int cps_outer(int n) {
  int acc = 0;
  void add(int k) { acc += k; }
  add(n);
  tav_yield();
  add(n * 10);
  return acc;
}

/* A nested cps function writes and reads the locals around it, also after
   it yields, and a spawn reads them as they are when it starts. */
__attribute__((cps)) int cps_nested(int n) {
  int total = 0, seen = -1;
  __attribute__((cps)) void bump(int k) { tav_yield(); total += k; seen = total; }
  int i;
  for (i = 0; i < n; i++) bump(i);
  tav_spawn { printf("spawned %d\n", total); }
  bump(100);
  return total * 1000 + seen;
}

int main(void) {
  printf("%d\n", outer(5));
  printf("%d\n", cps_outer(4));
  printf("%d\n", cps_nested(4));
  return 0;
}
