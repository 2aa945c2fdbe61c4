/* Spawns N threads that end at once: the cost of starting, running and
   freeing a thread.  Prints nanoseconds of processor time per thread. */
#include "tav.h"
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long n, done;
static struct timespec t0;

__attribute__((cps)) void child(int id) {
  done += id >= 0;
}

static void report(void) {
  struct timespec t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  if (done != n)
    printf("spawn: only %ld of %ld threads ran\n", done, n);
  printf("spawn %.1f ns\n", ns / n);
}

int main(int argc, char **argv) {
  long i;
  n = argc > 1 ? atol(argv[1]) : 1000000;
  atexit(report);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  for (i = 0; i < n; i++)
    tav_spawn child((int)i);
  return 0;
}
