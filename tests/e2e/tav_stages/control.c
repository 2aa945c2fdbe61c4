/* Cps calls in loops, switches, after labels and in recursion; spawns that
   capture locals. */
#include "tav.h"
#include <stdio.h>

/* Places cps calls inside loops, switches and recursion, so locals such as a, i and acc have to
   keep their values across them. main spawns run, which works through a switch, a backward goto
   and fib(10), then spawns worker on the global total. */
__attribute__((cps)) int fib(int n) {
  int a, b;
  if (n < 2) return n;
  a = fib(n - 1);
  b = fib(n - 2);
  return a + b;
}

int total;

__attribute__((cps)) int step(int k) { tav_yield(); return k * 3; }

__attribute__((cps)) void worker(const char *name, int n, int *total) {
  int i;
  for (i = 0; i < n; i++) {
    *total += i;
    tav_yield();
  }
  printf("%s done %d\n", name, *total);
}

__attribute__((cps)) void run(void) {
  int i, acc = 0;
  for (i = 0; i < 6; i++) {
    switch (i % 3) {
      case 0: acc += step(i); break;
      /* continue skips the acc++ below, so this turn takes off exactly 3. */
      case 1: acc -= step(1); continue;
      default:
        if (acc > 10) goto out;
        acc = step(acc);
    }
    acc++;
  }
out:
  printf("acc %d i %d\n", acc, i);
  i = 0;
again:
  /* i goes 3, 12, 39, 120. */
  i = step(i + 1);
  if (i < 50) goto again;
  printf("again %d\n", i);
  printf("fib %d\n", fib(10));
  tav_spawn worker("w", 4, &total);
  printf("total %d\n", total);
}

int main(void) {
  int local = 5;
  tav_spawn run();
  tav_spawn {
    printf("block sees %d\n", local);
  }
  return 0;
}
