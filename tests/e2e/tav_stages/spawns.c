/* Spawned statements that read the locals and formals around them, nested
   spawns, and statics of a spawned body and of the function around it: a
   thread's writes to a static must reach everyone. */
#include "tav.h"
int printf(const char *, ...);

int total;

__attribute__((cps)) void add(int v) { tav_yield(); total += v; }

void start(int base) {
  int step = 3;
  static int started;
  tav_spawn {
    static int runs;
    runs++;
    started++;
    add(base + step);
    tav_spawn { add(step * 100); started += 10; }
    printf("runs %d\n", runs);
  }
  printf("started %d\n", started);
}

int main(void) {
  int i;
  for (i = 0; i < 2; i++) start(i);
  printf("total %d\n", total);
  return 0;
}
