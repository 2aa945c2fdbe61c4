/* Two threads take turns at every yield. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) void worker(const char *name, int n) {
  int i;
  for (i = 0; i < n; i++) {
    printf("%s %d\n", name, i);
    tav_yield();
  }
}

int main(void) {
  tav_spawn worker("a", 3);
  tav_spawn worker("b", 2);
  return 0;
}
