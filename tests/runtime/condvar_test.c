/* Condition variables wake their waiters in arrival order; a timed wait
   wakes exactly once, by the signal or by the time, whichever comes first.
   Cases: order, signal_first, timeout_first. */
#include "conv.h"

static tav_condvar *c1, *c2;

/* cps void waiter(int id) { tav_wait(c1); note("w%d", id); } */
CPS_FRAME1(waiter, int, id)
CPS_FRAME1(waiter_woken, int, id)

struct tav_continuation *waiter(struct tav_continuation *tav_cont) {
  int id;
  struct waiter_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct waiter_arglist));
  id = tav_args->id;
  tav_cont = waiter_woken_push(id, tav_cont);
  tav_cont = tav_wait_push(c1, tav_cont);
  return tav_cont;
}

struct tav_continuation *waiter_woken(struct tav_continuation *tav_cont) {
  struct waiter_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct waiter_woken_arglist));
  note("w%d", tav_args->id);
  return tav_cont;
}

/* cps void signaller(void) {
     note("sig"); tav_signal(c1); tav_yield(); note("bc"); tav_broadcast(c1); } */
CPS_FRAME0(signaller)
CPS_FRAME0(signaller_after)

struct tav_continuation *signaller(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct signaller_arglist));
  note("sig");
  tav_signal(c1);
  tav_cont = signaller_after_push(tav_cont);
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *signaller_after(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct signaller_after_arglist));
  note("bc");
  tav_broadcast(c1);
  return tav_cont;
}

/* cps void timed(int usec) {
     int r = tav_sleep(0, usec, c1); note("timed %d", r); tav_wait(c2); note("again"); } */
CPS_FRAME1(timed, int, usec)
CPS_FRAME1(timed_woken, ANSWER(int), r)
CPS_FRAME0(timed_again)

struct tav_continuation *timed(struct tav_continuation *tav_cont) {
  int usec;
  ANSWER(int) r = ANSWER_NEW(int);
  struct timed_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct timed_arglist));
  usec = tav_args->usec;
  tav_cont = timed_woken_push(r, tav_cont);
  tav_cont = tav_sleep_push(ANSWER_ARG(r) 0, usec, c1, tav_cont);
  return tav_cont;
}

struct tav_continuation *timed_woken(struct tav_continuation *tav_cont) {
  struct timed_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct timed_woken_arglist));
  note("timed %d", ANSWER_TAKE(int, tav_args->r));
  tav_cont = timed_again_push(tav_cont);
  tav_cont = tav_wait_push(c2, tav_cont);
  return tav_cont;
}

struct tav_continuation *timed_again(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct timed_again_arglist));
  note("again");
  return tav_cont;
}

/* cps void later(int usec, int signal_c1) {
     tav_sleep(0, usec, NULL); if (signal_c1) tav_signal(c1);
     note("late"); tav_yield(); note("late2"); tav_signal(c2); }
   A wake that should not happen (by a stale timer, or by a signal of c1 the
   waiter no longer waits on) puts "again" before "late2". */
CPS_FRAME2(later, int, usec, int, signal_c1)
CPS_FRAME2(later_slept, int, signal_c1, ANSWER(int), ignored)
CPS_FRAME0(later_yielded)

struct tav_continuation *later(struct tav_continuation *tav_cont) {
  int usec, signal_c1;
  ANSWER(int) ignored = ANSWER_NEW(int);
  struct later_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct later_arglist));
  usec = tav_args->usec;
  signal_c1 = tav_args->signal_c1;
  tav_cont = later_slept_push(signal_c1, ignored, tav_cont);
  tav_cont = tav_sleep_push(ANSWER_ARG(ignored) 0, usec, (tav_condvar *)0, tav_cont);
  return tav_cont;
}

struct tav_continuation *later_slept(struct tav_continuation *tav_cont) {
  struct later_slept_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct later_slept_arglist));
  CHECK(ANSWER_TAKE(int, tav_args->ignored) == 0);
  if (tav_args->signal_c1)
    tav_signal(c1);
  note("late");
  tav_cont = later_yielded_push(tav_cont);
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *later_yielded(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct later_yielded_arglist));
  note("late2");
  tav_signal(c2);
  return tav_cont;
}

/* cps void poke(void) { tav_signal(c1); } */
CPS_FRAME0(poke)

struct tav_continuation *poke(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct poke_arglist));
  note("poke");
  tav_signal(c1);
  return tav_cont;
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  c1 = tav_condvar_new();
  c2 = tav_condvar_new();
  if (!strcmp(which, "order")) {
    expect_log("sig w1 bc w2 w3");
    SPAWN(k = waiter_push(1, k));
    SPAWN(k = waiter_push(2, k));
    SPAWN(k = waiter_push(3, k));
    SPAWN(k = signaller_push(k));
  } else if (!strcmp(which, "signal_first")) {
    /* The signal comes long before the time runs out; the timer must not
       fire later, while the thread waits on c2. */
    expect_log("poke timed 1 late late2 again");
    SPAWN(k = timed_push(20000, k));
    SPAWN(k = poke_push(k));
    SPAWN(k = later_push(60000, 0, k));
  } else if (!strcmp(which, "timeout_first")) {
    /* The time runs out first; the late signal of c1 finds no waiter. */
    expect_log("timed 0 late late2 again");
    SPAWN(k = timed_push(10000, k));
    SPAWN(k = later_push(40000, 1, k));
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
