/* N threads wait on one condition variable at once; the thread spawned
   last runs when all of them wait, measures the resident memory, then wakes
   them all.  Prints bytes per suspended thread and the total. */
#include "tav.h"
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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

__attribute__((cps)) void sleeper(int id) {
  tav_wait(cv);
  woken += id >= 0;
}

__attribute__((cps)) void measure(void) {
  long used = rss_bytes() - rss_before;
  printf("suspended %ld threads: %.1f MB, %.1f bytes per thread\n", n, used / 1e6, (double)used / n);
  tav_broadcast(cv);
}

static void check(void) {
  if (woken != n)
    printf("suspended: only %ld of %ld threads woke\n", woken, n);
}

int main(int argc, char **argv) {
  long i;
  n = argc > 1 ? atol(argv[1]) : 1000000;
  cv = tav_condvar_new();
  atexit(check);
  rss_before = rss_bytes();
  for (i = 0; i < n; i++)
    tav_spawn sleeper((int)i);
  tav_spawn measure();
  return 0;
}
