/* Cps calls inside a switch inside a loop, beside break, continue, a fall
   through and gotos into and out of the loop; two machines take turns at
   every cps call. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) int step(int v) {
  tav_yield();
  return v;
}

__attribute__((cps)) void machine(const char *name, int n) {
  int i, acc = 0;
  for (i = 0; i < n; i++) {
    switch (i % 4) {
    case 0:
      acc += step(1);
      break;
    case 1:
      if (acc > 5000)
        break;
      acc += step(10);
      /* fall through */
    case 2:
      acc += step(100);
      continue;
    default:
      goto skip;
    }
    acc += 1000;
  skip:
    if (i == 5)
      goto done;
  }
done:
  printf("%s %d\n", name, acc);
}

int main(void) {
  tav_spawn machine("m1", 8);
  tav_spawn machine("m2", 6);
  return 0;
}
