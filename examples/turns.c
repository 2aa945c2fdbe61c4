/* A thousand threads yield in turns: the run queue is first in, first out,
   so in every round each thread runs exactly after the one spawned before
   it. */
#include "tav.h"
#include <stdio.h>

#define THREADS 1000
#define ROUNDS 3

static int seq, out_of_order;

__attribute__((cps)) void turn(int id) {
  int r;
  for (r = 0; r < ROUNDS; r++) {
    if (seq != r * THREADS + id)
      out_of_order++;
    seq++;
    if (seq == THREADS * ROUNDS)
      printf("%d turns, %d out of order\n", seq, out_of_order);
    tav_yield();
  }
}

int main(void) {
  int i;
  for (i = 0; i < THREADS; i++)
    tav_spawn turn(i);
  return 0;
}
