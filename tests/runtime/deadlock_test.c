/* When every thread left waits on a condition variable nobody can signal
   any more, the run ends with a report and a failure status, and the
   waiting threads are freed (the leak checker sees no block of them).
   Run through expect_fail.sh. */
#include "conv.h"

static tav_condvar *never;

/* cps void stuck(void) { tav_sleep(0, 1000, NULL); tav_wait(never); } */
CPS_FRAME0(stuck)
CPS_FRAME1(stuck_slept, ANSWER(int), ignored)

struct tav_continuation *stuck(struct tav_continuation *tav_cont) {
  ANSWER(int) ignored = ANSWER_NEW(int);
  tav_dealloc(tav_cont, (int)sizeof(struct stuck_arglist));
  tav_cont = stuck_slept_push(ignored, tav_cont);
  tav_cont = tav_sleep_push(ANSWER_ARG(ignored) 0, 1000, (tav_condvar *)0, tav_cont);
  return tav_cont;
}

struct tav_continuation *stuck_slept(struct tav_continuation *tav_cont) {
  struct stuck_slept_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct stuck_slept_arglist));
  (void)ANSWER_TAKE(int, tav_args->ignored);
  tav_cont = tav_wait_push(never, tav_cont);
  return tav_cont;
}

/* cps void fine(void) { tav_yield(); }: ends normally, not counted. */
CPS_FRAME0(fine)

struct tav_continuation *fine(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct fine_arglist));
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

int tav_main(void) {
  never = tav_condvar_new();
  SPAWN(k = stuck_push(k));
  SPAWN(k = fine_push(k));
  SPAWN(k = stuck_push(k));
  return 0;
}
