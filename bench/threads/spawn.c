/* Spawns N threads that end at once, hand-converted: the cost of starting,
   running and freeing a thread.  Prints nanoseconds per thread. */
#include <time.h>

#include "conv.h"

static long done;
static struct timespec t0;

/* cps void child(int id) { done++; } */
CPS_FRAME1(child, int, id)

struct tav_continuation *child(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct child_arglist));
  done++;
  return tav_cont;
}

static long n;
static void report(void) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  if (done != n)
    printf("spawn: only %ld of %ld threads ran\n", done, n);
  printf("spawn %.1f ns\n", ns / n);
}

int tav_main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 1000000;
  atexit(report);
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < n; i++)
    SPAWN(k = child_push((int)i, k));
  return 0;
}
