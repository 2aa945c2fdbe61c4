/* After a label that a goto reaches, statements whose end is reached only
   through a label inside them (a goto into a nested block or loop): the code
   after them must still run, with the values they set. */
#include "tav.h"
#include <stdio.h>

/* The end of the if is reached through mid in its else branch. */
__attribute__((cps)) void into_block(int n) {
  int k = 0;
again:
  tav_yield();
  if (n > 100) { k = 1; } else { goto mid; { k += 5; mid: k++; } }
  printf("block %d %d\n", n, k);
  if (n-- > 0) goto again;
}

/* Neither branch falls through as written; the else branch ends through
   the loop it jumps into. */
__attribute__((cps)) void into_loop(int n) {
  int k = 0;
again:
  tav_yield();
  if (n > 100) {
    k = 1;
    goto out;
  } else {
    goto mid;
    while (k < 100) {
      tav_yield();
    mid:
      k += 7;
      if (k > 20) break;
    }
  }
  printf("loop %d %d\n", n, k);
  if (n-- > 0) goto again;
out:
  printf("loop end %d\n", k);
}

/* A case jumps out of its switch into a later block: the switch becomes
   gotos first, and its break label then starts a chain of cps calls. */
__attribute__((cps)) int out_of_switch(int n) {
  int k = 0;
again:
  tav_yield();
  switch (n) {
    case 1: k += 2; goto mid;
    default: k += 1; break;
  }
  goto skip;
  { tav_yield(); mid: k += 10; }
skip:
  if (n-- > 0) goto again;
  return k;
}

int main(void) {
  tav_spawn {
    into_block(2);
    into_loop(1);
    printf("switch %d\n", out_of_switch(2));
  }
  return 0;
}
