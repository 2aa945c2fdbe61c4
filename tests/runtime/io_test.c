/* A thread waiting for a file descriptor parks while the others run, and
   wakes once the descriptor is ready or its condition variable is signalled.
   Ready descriptors and due timers are seen after every pass over the run
   queue, however busy it stays.
   Cases: ready, signalled, busy. */
#include <poll.h>

#include "conv.h"

static int fds[2];
static tav_condvar *cv;
static int read_done;

/* cps void reader(void) {
     int ev = tav_io_wait(fds[0], POLLIN, cv); char b = 0;
     if (ev & POLLIN) read(fds[0], &b, 1); note("read %d %c", ev != 0, b ? b : '-');
     read_done = 1; } */
CPS_FRAME0(reader)
CPS_FRAME1(reader_woken, ANSWER(int), ev)

struct tav_continuation *reader(struct tav_continuation *tav_cont) {
  ANSWER(int) ev = ANSWER_NEW(int);
  tav_dealloc(tav_cont, (int)sizeof(struct reader_arglist));
  tav_cont = reader_woken_push(ev, tav_cont);
  tav_cont = tav_io_wait_push(ANSWER_ARG(ev) fds[0], POLLIN, cv, tav_cont);
  return tav_cont;
}

struct tav_continuation *reader_woken(struct tav_continuation *tav_cont) {
  int ev;
  char b = 0;
  struct reader_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct reader_woken_arglist));
  ev = ANSWER_TAKE(int, tav_args->ev);
  if (ev & POLLIN)
    CHECK(read(fds[0], &b, 1) == 1);
  note("read %d %c", ev != 0, b ? b : '-');
  read_done = 1;
  return tav_cont;
}

/* cps void writer(int write_it) {
     for (int i = 0; i < 3; i++) { note("w%d", i); tav_yield(); }
     if (write_it) write(fds[1], "x", 1); else tav_signal(cv); note("done"); } */
CPS_FRAME2(writer, int, write_it, int, i)

struct tav_continuation *writer(struct tav_continuation *tav_cont) {
  int write_it, i;
  struct writer_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct writer_arglist));
  write_it = tav_args->write_it;
  i = tav_args->i;
  if (i < 3) {
    note("w%d", i);
    tav_cont = writer_push(write_it, i + 1, tav_cont);
    tav_cont = tav_yield_push(tav_cont);
    return tav_cont;
  }
  if (write_it)
    CHECK(write(fds[1], "x", 1) == 1);
  else
    tav_signal(cv);
  note("done");
  return tav_cont;
}

/* cps void sleeper(void) { tav_sleep(0, 0, NULL); note("slept"); slept = 1; }
   Due at once: it wakes at the first look at the timers. */
static int slept;
CPS_FRAME0(sleeper)
CPS_FRAME1(sleeper_woken, ANSWER(int), r)

struct tav_continuation *sleeper(struct tav_continuation *tav_cont) {
  ANSWER(int) r = ANSWER_NEW(int);
  tav_dealloc(tav_cont, (int)sizeof(struct sleeper_arglist));
  tav_cont = sleeper_woken_push(r, tav_cont);
  tav_cont = tav_sleep_push(ANSWER_ARG(r) 0, 0, (tav_condvar *)0, tav_cont);
  return tav_cont;
}

struct tav_continuation *sleeper_woken(struct tav_continuation *tav_cont) {
  struct sleeper_woken_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct sleeper_woken_arglist));
  CHECK(ANSWER_TAKE(int, tav_args->r) == 0);
  note("slept");
  slept = 1;
  return tav_cont;
}

/* cps void spinner(int i) {
     while (!(read_done && slept) && i < 1000) { i++; tav_yield(); }
     note(i <= 2 ? "spun" : "starved %d", i); }
   Never idle, so the run queue is never empty: the reader and the sleeper
   must still wake by the second pass. */
CPS_FRAME1(spinner, int, i)

struct tav_continuation *spinner(struct tav_continuation *tav_cont) {
  int i;
  struct spinner_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct spinner_arglist));
  i = tav_args->i;
  if (!(read_done && slept) && i < 1000) {
    tav_cont = spinner_push(i + 1, tav_cont);
    tav_cont = tav_yield_push(tav_cont);
    return tav_cont;
  }
  if (i <= 2)
    note("spun");
  else
    note("starved %d", i);
  return tav_cont;
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  CHECK(pipe(fds) == 0);
  cv = tav_condvar_new();
  if (!strcmp(which, "ready")) {
    expect_log("w0 w1 w2 done read 1 x");
    SPAWN(k = reader_push(k));
    SPAWN(k = writer_push(1, 0, k));
  } else if (!strcmp(which, "signalled")) {
    /* Nothing is ever written: only the signal can end the wait. */
    expect_log("w0 w1 w2 done read 0 -");
    SPAWN(k = reader_push(k));
    SPAWN(k = writer_push(0, 0, k));
  } else if (!strcmp(which, "busy")) {
    expect_log("read 1 x slept spun");
    CHECK(write(fds[1], "x", 1) == 1);
    SPAWN(k = reader_push(k));
    SPAWN(k = sleeper_push(k));
    SPAWN(k = spinner_push(0, k));
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
