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
   go on while the reader blocks.
   Cases: detached, io_on_pool, signal_from_pool (waits that cross between a
   pool thread and the main OS thread). */
#include <poll.h>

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

/* cps void pool_reader(void) {
     tav_pool *old = tav_link(pool); int ev = tav_io_wait(fds[0], POLLIN, NULL);
     tav_link(old); note("pool read %d", ev & POLLIN); }
   The wait is registered from a pool thread while the main OS thread most
   likely sleeps in poll. */
CPS_FRAME0(pool_reader)
CPS_FRAME1(pool_reader_linked, ANSWER(pool_ptr), old)
CPS_FRAME2(pool_reader_woken, tav_pool *, old, ANSWER(int), ev)
CPS_FRAME2(pool_reader_back, int, ev, ANSWER(pool_ptr), was)

struct tav_continuation *pool_reader(struct tav_continuation *tav_cont) {
  ANSWER(pool_ptr) old = ANSWER_NEW(pool_ptr);
  tav_dealloc(tav_cont, (int)sizeof(struct pool_reader_arglist));
  tav_cont = pool_reader_linked_push(old, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(old) pool, tav_cont);
  return tav_cont;
}

struct tav_continuation *pool_reader_linked(struct tav_continuation *tav_cont) {
  tav_pool *old;
  ANSWER(int) ev = ANSWER_NEW(int);
  struct pool_reader_linked_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct pool_reader_linked_arglist));
  old = ANSWER_TAKE(pool_ptr, tav_args->old);
  /* Give the main OS thread time to enter poll, so that the wait is handed
     to it (either way the answer is the same). */
  usleep(10000);
  tav_cont = pool_reader_woken_push(old, ev, tav_cont);
  tav_cont = tav_io_wait_push(ANSWER_ARG(ev) fds[0], POLLIN, (tav_condvar *)0, tav_cont);
  return tav_cont;
}

struct tav_continuation *pool_reader_woken(struct tav_continuation *tav_cont) {
  tav_pool *old;
  int ev;
  char b;
  ANSWER(pool_ptr) was = ANSWER_NEW(pool_ptr);
  struct pool_reader_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct pool_reader_woken_arglist));
  old = tav_args->old;
  ev = ANSWER_TAKE(int, tav_args->ev);
  if (ev & POLLIN)
    CHECK(read(fds[0], &b, 1) == 1);
  tav_cont = pool_reader_back_push(ev, was, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(was) old, tav_cont);
  return tav_cont;
}

struct tav_continuation *pool_reader_back(struct tav_continuation *tav_cont) {
  int ev;
  struct pool_reader_back_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct pool_reader_back_arglist));
  ev = tav_args->ev;
  CHECK(ANSWER_TAKE(pool_ptr, tav_args->was) == pool);
  note("pool read %d", (ev & POLLIN) != 0);
  return tav_cont;
}

/* cps void late_writer(void) { tav_sleep(0, 20000, NULL); write(fds[1], "y", 1); } */
CPS_FRAME0(late_writer)
CPS_FRAME1(late_writer_slept, ANSWER(int), ignored)

struct tav_continuation *late_writer(struct tav_continuation *tav_cont) {
  ANSWER(int) ignored = ANSWER_NEW(int);
  tav_dealloc(tav_cont, (int)sizeof(struct late_writer_arglist));
  tav_cont = late_writer_slept_push(ignored, tav_cont);
  tav_cont = tav_sleep_push(ANSWER_ARG(ignored) 0, 20000, (tav_condvar *)0, tav_cont);
  return tav_cont;
}

struct tav_continuation *late_writer_slept(struct tav_continuation *tav_cont) {
  struct late_writer_slept_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct late_writer_slept_arglist));
  (void)ANSWER_TAKE(int, tav_args->ignored);
  CHECK(write(fds[1], "y", 1) == 1);
  return tav_cont;
}

/* cps void main_reader(void) { int ev = tav_io_wait(fds[0], POLLIN, cv); note("main read %d", ev); }
   cps void pool_signaller(void) { tav_pool *old = tav_link(pool); tav_signal(cv); tav_link(old); }
   The fd is never written: the signal, sent from a pool thread while the
   main OS thread most likely polls for that fd, ends the wait. */
static tav_condvar *cv;
CPS_FRAME0(main_reader)
CPS_FRAME1(main_reader_woken, ANSWER(int), ev)
CPS_FRAME0(pool_signaller)
CPS_FRAME1(pool_signaller_linked, ANSWER(pool_ptr), old)
CPS_FRAME1(pool_signaller_back, ANSWER(pool_ptr), was)

struct tav_continuation *main_reader(struct tav_continuation *tav_cont) {
  ANSWER(int) ev = ANSWER_NEW(int);
  tav_dealloc(tav_cont, (int)sizeof(struct main_reader_arglist));
  tav_cont = main_reader_woken_push(ev, tav_cont);
  tav_cont = tav_io_wait_push(ANSWER_ARG(ev) fds[0], POLLIN, cv, tav_cont);
  return tav_cont;
}

struct tav_continuation *main_reader_woken(struct tav_continuation *tav_cont) {
  struct main_reader_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct main_reader_woken_arglist));
  note("main read %d", ANSWER_TAKE(int, tav_args->ev));
  return tav_cont;
}

struct tav_continuation *pool_signaller(struct tav_continuation *tav_cont) {
  ANSWER(pool_ptr) old = ANSWER_NEW(pool_ptr);
  tav_dealloc(tav_cont, (int)sizeof(struct pool_signaller_arglist));
  tav_cont = pool_signaller_linked_push(old, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(old) pool, tav_cont);
  return tav_cont;
}

struct tav_continuation *pool_signaller_linked(struct tav_continuation *tav_cont) {
  tav_pool *old;
  ANSWER(pool_ptr) was = ANSWER_NEW(pool_ptr);
  struct pool_signaller_linked_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct pool_signaller_linked_arglist));
  old = ANSWER_TAKE(pool_ptr, tav_args->old);
  /* Give the main OS thread time to enter poll: the signal should usually
     find the poll set in use (either way the answer is the same). */
  usleep(10000);
  tav_signal(cv);
  tav_cont = pool_signaller_back_push(was, tav_cont);
  tav_cont = tav_link_push(ANSWER_ARG(was) old, tav_cont);
  return tav_cont;
}

struct tav_continuation *pool_signaller_back(struct tav_continuation *tav_cont) {
  struct pool_signaller_back_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct pool_signaller_back_arglist));
  CHECK(ANSWER_TAKE(pool_ptr, tav_args->was) == pool);
  return tav_cont;
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  CHECK(pipe(fds) == 0);
  pool = tav_pool_new(2);
  cv = tav_condvar_new();
  if (!strcmp(which, "detached")) {
    expect_log("r0 r1 r2 wrote back z");
    SPAWN(k = blocker_push(k));
    SPAWN(k = runner_push(0, k));
  } else if (!strcmp(which, "io_on_pool")) {
    expect_log("pool read 1");
    SPAWN(k = pool_reader_push(k));
    SPAWN(k = late_writer_push(k));
  } else if (!strcmp(which, "signal_from_pool")) {
    expect_log("main read 0");
    SPAWN(k = main_reader_push(k));
    SPAWN(k = pool_signaller_push(k));
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
