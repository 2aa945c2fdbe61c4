/* Cps bodies whose end is reached only through a label inside a loop or a
   switch: the end is reachable, so each must return to its caller. And a
   label followed by a test whose branch makes a cps call and jumps back. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) void in_loop(void) {
  int i = 0;
  goto inside;
  while (i < 3) {
    tav_yield();
  inside:
    i++;
  }
  printf("loop %d\n", i);
}

__attribute__((cps)) int in_switch(int x) {
  int r = 0;
  goto mid;
  switch (x) {
    case 0:
      tav_yield();
    mid:
      r = 5;
  }
  printf("switch %d\n", r);
  return r;
}

__attribute__((cps)) void again(int n) {
again:
  if (n-- > 0) {
    tav_yield();
    printf("again %d\n", n);
    goto again;
  }
}

int main(void) {
  tav_spawn again(2);
  tav_spawn in_loop();
  tav_spawn in_switch(0);
  tav_spawn {
    int k = 0;
    goto in;
    for (;;) {
      tav_yield();
    in:
      if (++k > 2) break;
    }
    printf("spawned %d\n", k);
  }
  return 0;
}
