/* A detached block blocks its pool thread while the other thread runs on;
   only that thread's write lets the read return. */
#include "tav.h"
#include <stdio.h>
#include <unistd.h>

int fds[2];
tav_pool *pool;

__attribute__((cps)) void blocker(void) {
  char c = '-';
  tav_linked (pool) {
    if (read(fds[0], &c, 1) != 1)
      c = '?';
  }
  printf("back with %c\n", c);
}

__attribute__((cps)) void runner(void) {
  int i;
  for (i = 0; i < 3; i++) {
    printf("runner %d\n", i);
    tav_yield();
  }
  if (write(fds[1], "z", 1) != 1)
    printf("write failed\n");
}

int main(void) {
  if (pipe(fds) != 0)
    return 1;
  pool = tav_pool_new(1);
  tav_spawn blocker();
  tav_spawn runner();
  return 0;
}
