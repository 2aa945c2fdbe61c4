/* The same three measures with ucontext coroutines under a round-robin
   loop: two contexts handing over to each other through the loop with
   swapcontext, a context made, run to its end and freed, and the memory of
   N contexts suspended in swapcontext.  Each context gets a stack of
   STACK bytes, small for C code that calls the C library.  Times are
   processor time, as with the translated programs. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#define STACK (16 * 1024)

static ucontext_t loop;
static long n;

static double since(struct timespec t0) {
  struct timespec t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  return (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
}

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

struct coroutine {
  ucontext_t ctx;
  char *stack;
};

static void make(struct coroutine *c, void (*fn)(void)) {
  c->stack = malloc(STACK);
  if (!c->stack || getcontext(&c->ctx) != 0) {
    perror("ucontext");
    exit(1);
  }
  c->ctx.uc_stack.ss_sp = c->stack;
  c->ctx.uc_stack.ss_size = STACK;
  c->ctx.uc_link = &loop;
  makecontext(&c->ctx, fn, 0);
}

/* Yield: each player hands over to the loop, which runs the other. */
static struct coroutine players[2];
static int current;

static void player(void) {
  int me = current;
  for (long i = 0; i < n; i++)
    swapcontext(&players[me].ctx, &loop);
}

static void nothing(void) {}

/* Suspended: each sleeper waits in the loop until it is resumed once. */
static struct coroutine *sleepers;

static void sleeper(void) {
  swapcontext(&sleepers[current].ctx, &loop);
}

int main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 2000000;
  long spawns = argc > 2 ? atol(argv[2]) : 200000;
  long waiting = argc > 3 ? atol(argv[3]) : 20000;
  struct timespec t0;

  make(&players[0], player);
  make(&players[1], player);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  for (long i = 0; i < n + 1; i++)
    for (current = 0; current < 2; current++)
      swapcontext(&loop, &players[current].ctx);
  printf("ucontext yield %.1f ns\n", since(t0) / (2.0 * n));

  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  for (long i = 0; i < spawns; i++) {
    struct coroutine c;
    make(&c, nothing);
    swapcontext(&loop, &c.ctx);
    free(c.stack);
  }
  printf("ucontext spawn %.1f ns\n", since(t0) / spawns);

  sleepers = calloc(waiting, sizeof *sleepers);
  long before = rss_bytes();
  for (current = 0; current < waiting; current++) {
    make(&sleepers[current], sleeper);
    swapcontext(&loop, &sleepers[current].ctx);
  }
  long used = rss_bytes() - before;
  printf("ucontext suspended %ld threads: %.1f MB, %.1f bytes per thread\n", waiting, used / 1e6,
         (double)used / waiting);
  for (current = 0; current < waiting; current++) {
    swapcontext(&loop, &sleepers[current].ctx);
    free(sleepers[current].stack);
  }
  free(sleepers);
  return 0;
}
