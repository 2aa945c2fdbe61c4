/* N threads wait on one condition variable at once, hand-converted; the last
   thread to run measures the resident memory, then wakes them all.  Prints
   bytes per suspended thread and the total. */
#include <stdio.h>

#include "conv.h"

static tav_condvar *cv;
static long n, woken;
static long rss_before;

static long rss_bytes(void) {
  long pages = 0, resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

/* cps void sleeper(int id) { tav_wait(cv); woken++; } */
CPS_FRAME1(sleeper, int, id)
CPS_FRAME1(sleeper_woken, int, id)

struct tav_continuation *sleeper(struct tav_continuation *tav_cont) {
  int id;
  struct sleeper_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct sleeper_arglist));
  id = tav_args->id;
  tav_cont = sleeper_woken_push(id, tav_cont);
  tav_cont = tav_wait_push(cv, tav_cont);
  return tav_cont;
}

struct tav_continuation *sleeper_woken(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct sleeper_woken_arglist));
  woken++;
  return tav_cont;
}

/* cps void measure(void) { ...; tav_broadcast(cv); } */
CPS_FRAME0(measure)

struct tav_continuation *measure(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct measure_arglist));
  long used = rss_bytes() - rss_before;
  printf("suspended %ld threads: %.1f MB, %.1f bytes per thread\n", n, used / 1e6, (double)used / n);
  tav_broadcast(cv);
  return tav_cont;
}

static void check(void) {
  if (woken != n)
    printf("suspended: only %ld of %ld threads woke\n", woken, n);
}

int tav_main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 1000000;
  cv = tav_condvar_new();
  atexit(check);
  rss_before = rss_bytes();
  for (long i = 0; i < n; i++)
    SPAWN(k = sleeper_push((int)i, k));
  SPAWN(k = measure_push(k));
  return 0;
}
