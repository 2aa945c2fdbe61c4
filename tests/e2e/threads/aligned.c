/* Over-aligned locals of cps functions, used across a yield: a boxed
   array whose address is taken and a plain one, in several threads. */
#include "tav.h"
#include <stdint.h>
#include <stdio.h>

static void fill(char *p) { p[0] = 1; }

__attribute__((cps)) void al(int id) {
  char buf[64] __attribute__((aligned(64)));
  int big[4] __attribute__((aligned(128)));
  fill(buf);
  big[0] = id;
  tav_yield();
  printf("%d: %d %d %d %d\n", id, (int)((uintptr_t)buf % 64), (int)((uintptr_t)big % 128), buf[0], big[0]);
}

int main(void) {
  for (int i = 0; i < 3; i++) tav_spawn al(i);
  return 0;
}
