/* A detached block runs on a pool of OS threads: a blocking call in it stops
   only that OS thread, and the thread comes back to the default pool when
   the block ends.

   cps void blocker(void) {
     char b;
     tav_linked (pool) { read(fds[0], &b, 1); }   -- old = tav_link(pool); read; tav_link(old);
     note("back %c", b); }
   cps void runner(void) {
     for (int i = 0; i < 3; i++) { note("r%d", i); tav_yield(); }
     write(fds[1], "z", 1); note("wrote"); }
   The reader only gets its byte after the runner wrote it, so the runner must
   go on while the reader blocks. */
#include "conv.h"

static int fds[2];
static tav_pool *pool;
static struct tav_continuation *self_before;

CPS_FRAME0(blocker)
CPS_FRAME1(blocker_linked, ANSWER(pool_ptr), old)
CPS_FRAME2(blocker_back, char, b, ANSWER(pool_ptr), was)

struct tav_continuation *blocker(struct tav_continuation *tav_cont) {
  ANSWER(pool_ptr) old = ANSWER_NEW(pool_ptr);
  tav_dealloc(tav_cont, (int)sizeof(struct blocker_arglist));
  self_before = tav_self(tav_cont);
  tav_cont = blocker_linked_push(old, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(old) pool, tav_cont);
  return tav_cont;
}

/* Runs on the pool: nothing here may touch the log, which the main OS thread
   writes meanwhile. */
struct tav_continuation *blocker_linked(struct tav_continuation *tav_cont) {
  tav_pool *old;
  char b = 0;
  ANSWER(pool_ptr) was = ANSWER_NEW(pool_ptr);
  struct blocker_linked_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct blocker_linked_arglist));
  old = ANSWER_TAKE(pool_ptr, tav_args->old);
  CHECK(old == tav_default_threadpool);
  CHECK(tav_self(tav_cont) == self_before);
  CHECK(read(fds[0], &b, 1) == 1);
  tav_cont = blocker_back_push(b, was, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(was) old, tav_cont);
  return tav_cont;
}

struct tav_continuation *blocker_back(struct tav_continuation *tav_cont) {
  char b;
  tav_pool *was;
  struct blocker_back_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct blocker_back_arglist));
  b = tav_args->b;
  was = ANSWER_TAKE(pool_ptr, tav_args->was);
  CHECK(was == pool);
  note("back %c", b);
  return tav_cont;
}

CPS_FRAME1(runner, int, i)

struct tav_continuation *runner(struct tav_continuation *tav_cont) {
  int i;
  struct runner_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct runner_arglist));
  i = tav_args->i;
  if (i < 3) {
    note("r%d", i);
    tav_cont = runner_push(i + 1, tav_cont);
    tav_cont = tav_yield_push(tav_cont);
    return tav_cont;
  }
  CHECK(write(fds[1], "z", 1) == 1);
  note("wrote");
  return tav_cont;
}

int tav_main(void) {
  expect_log("r0 r1 r2 wrote back z");
  CHECK(pipe(fds) == 0);
  pool = tav_pool_new(1);
  SPAWN(k = blocker_push(k));
  SPAWN(k = runner_push(0, k));
  return 0;
}
