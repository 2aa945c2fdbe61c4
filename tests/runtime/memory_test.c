/* What a suspended thread costs: threads shaped like a small cps function
   waiting on a condition variable (the spawn's own step, the function's
   step after the wait, the wait's frame) must fit the block every thread
   gets, without a stack buffer of their own. Counted in heap bytes, which
   do not depend on the machine's load. */
#include <malloc.h>

#include "conv.h"

#define THREADS 4096

static tav_condvar *cv;
static size_t before;
static long woken;

/* cps void sleeper(int id) { tav_wait(cv); woken += id >= 0; } */
CPS_FRAME1(sleeper, int, id)
CPS_FRAME1(sleeper_woken, int, id)
CPS_FRAME0(spawned)
CPS_FRAME0(measure)

struct tav_continuation *sleeper(struct tav_continuation *tav_cont) {
  struct sleeper_arglist *tav_args = tav_dealloc(tav_cont, (int)sizeof(struct sleeper_arglist));
  int id = tav_args->id;
  tav_cont = sleeper_woken_push(id, tav_cont);
  tav_cont = tav_wait_push(cv, tav_cont);
  return tav_cont;
}

struct tav_continuation *sleeper_woken(struct tav_continuation *tav_cont) {
  struct sleeper_woken_arglist *tav_args = tav_dealloc(tav_cont, (int)sizeof(struct sleeper_woken_arglist));
  woken += tav_args->id >= 0;
  return tav_cont;
}

struct tav_continuation *spawned(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct spawned_arglist));
  return tav_cont;
}

/* Runs once every sleeper waits. */
struct tav_continuation *measure(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct measure_arglist));
  size_t per = (mallinfo2().uordblks - before) / THREADS;
  if (per >= 200) {
    fprintf(stderr, "%lu heap bytes per suspended thread\n", (unsigned long)per);
    _exit(1);
  }
  tav_broadcast(cv);
  return tav_cont;
}

static void check_woken(void) { CHECK(woken == THREADS); }

int tav_main(int argc, char **argv) {
  (void)argc;
  (void)argv;
#ifdef __SANITIZE_ADDRESS__
  puts("the address sanitizer keeps the heap itself");
  return 77;
#endif
  cv = tav_condvar_new();
  atexit(check_woken);
  before = mallinfo2().uordblks;
  for (int i = 0; i < THREADS; i++)
    SPAWN(k = spawned_push(k); k = sleeper_push(i, k));
  SPAWN(k = measure_push(k));
  return 0;
}
