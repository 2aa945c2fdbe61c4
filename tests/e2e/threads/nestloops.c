/* Value-returning cps functions whose cps calls sit in loops nested in
   loops, with break and continue beside them: each loop becomes a function
   that calls itself again, and the temporaries that carry the returned
   value through them must exist wherever those functions are called from.
   Two threads run them and take turns at every call. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) int step(int v) {
  tav_yield();
  return v;
}

__attribute__((cps)) int nested(int n) {
  int i, j, acc = 0;
  for (i = 0; i < n; i++) {
    j = 0;
    while (1) {
      if (j > i)
        break;
      acc += step(j);
      j++;
      if (j % 3 == 0)
        continue;
      acc++;
    }
  }
  return acc + 7;
}

__attribute__((cps)) int deeper(int n) {
  int i, j, k, acc = 1;
  for (i = 0; i < n; i++) {
    for (j = 0; j < i; j++) {
      k = 0;
      do {
        if (k == 2)
          break;
        acc += step(k + j);
        if (acc % 5 == 0)
          continue;
        acc += 2;
      } while (++k < j);
      if (acc > 400)
        return acc - i;
    }
    acc = acc * 2 % 1000 + step(i);
  }
  return acc;
}

__attribute__((cps)) void run(const char *name, int n) {
  int r = nested(n);
  printf("%s nested %d\n", name, r);
  r = deeper(n);
  printf("%s deeper %d\n", name, r);
}

int main(void) {
  tav_spawn run("a", 8);
  tav_spawn run("b", 5);
  return 0;
}
