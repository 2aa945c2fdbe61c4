/* Two threads hand the processor to each other N times each through
   tav_yield.  Prints nanoseconds of processor time per yield (the machine
   may be shared: processor time stretches less than wall time there). */
#include "tav.h"
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long n;
static struct timespec t0;

__attribute__((cps)) void spin(void) {
  long i;
  for (i = 0; i < n; i++)
    tav_yield();
}

static void report(void) {
  struct timespec t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  printf("yield %.1f ns\n", ns / (2.0 * n));
}

int main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 10000000;
  atexit(report);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  tav_spawn spin();
  tav_spawn spin();
  return 0;
}
