/* A producer and a consumer share a buffer of two slots, each waiting on a
   condition variable while the buffer is full or empty. */
#include "tav.h"
#include <stdio.h>

#define SLOTS 2

static int buf[SLOTS];
static int count, head, tail;
static tav_condvar *notfull, *notempty;

__attribute__((cps)) void producer(int items) {
  int i;
  for (i = 1; i <= items; i++) {
    while (count == SLOTS)
      tav_wait(notfull);
    buf[tail] = i;
    tail = (tail + 1) % SLOTS;
    count++;
    printf("put %d\n", i);
    tav_signal(notempty);
  }
}

__attribute__((cps)) void consumer(int items) {
  int i, sum = 0;
  for (i = 0; i < items; i++) {
    int v;
    while (count == 0)
      tav_wait(notempty);
    v = buf[head];
    head = (head + 1) % SLOTS;
    count--;
    printf("got %d\n", v);
    sum += v;
    tav_signal(notfull);
  }
  printf("sum %d\n", sum);
}

int main(void) {
  notfull = tav_condvar_new();
  notempty = tav_condvar_new();
  tav_spawn consumer(5);
  tav_spawn producer(5);
  return 0;
}
