/* Two threads hand the processor to each other N times each through
   tav_yield, hand-converted.  Prints nanoseconds per yield. */
#include <time.h>

#include "conv.h"

static long n;
static struct timespec t0;

/* cps void spin(long i) { for (; i < n; i++) tav_yield(); } */
CPS_FRAME1(spin, long, i)

struct tav_continuation *spin(struct tav_continuation *tav_cont) {
  long i;
  struct spin_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct spin_arglist));
  i = tav_args->i;
  if (i >= n)
    return tav_cont;
  tav_cont = spin_push(i + 1, tav_cont);
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

static void report(void) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  printf("yield %.1f ns\n", ns / (2.0 * n));
}

int tav_main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 10000000;
  atexit(report);
  clock_gettime(CLOCK_MONOTONIC, &t0);
  SPAWN(k = spin_push(0, k));
  SPAWN(k = spin_push(0, k));
  return 0;
}
