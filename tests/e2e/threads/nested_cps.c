/* Nested cps functions the programmer writes share the locals of the
   function around them with it: their writes, made across yields while
   another thread runs, are seen by the caller, and a second nested function
   sees the first one's. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) int work(int n, const char *name) {
  int total = 0, last = -1;
  __attribute__((cps)) void bump(int k) {
    tav_yield();
    total += k;
    last = k;
  }
  __attribute__((cps)) void report(void) {
    tav_yield();
    printf("%s total %d last %d\n", name, total, last);
  }
  int i;
  for (i = 0; i < n; i++) bump(i);
  report();
  bump(100);
  return total * 1000 + last;
}

int main(void) {
  tav_spawn { printf("a %d\n", work(5, "a")); }
  tav_spawn { printf("b %d\n", work(3, "b")); }
  return 0;
}
