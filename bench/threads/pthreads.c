/* The same three measures with POSIX threads: a hand-over between two
   threads through a mutex and condition variable, create plus join, and the
   memory of N threads waiting on one condition variable (with 64 KiB stacks,
   so that many fit in a 32-bit address space; only touched pages count). */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* Runs three timings in turn from main: two players alternate through turn, threads are created
   and joined one by one, then many waiters block at once while memory is read. The mutex m guards
   turn, waiting and released, and each condition variable is paired with one of those predicates. */
static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static int turn;
static long n;

/* The argument is the player's id, 0 or 1, since !me must name the other one. turn starts at 0, so
   player 0 goes first whichever thread locks m first. */
static void *player(void *arg) {
  int me = (int)(long)arg;
  pthread_mutex_lock(&m);
  for (long i = 0; i < n; i++) {
    while (turn != me)
      pthread_cond_wait(&cv, &m);
    turn = !me;
    pthread_cond_signal(&cv);
  }
  pthread_mutex_unlock(&m);
  return NULL;
}

static void *nothing(void *arg) {
  return arg;
}

static pthread_cond_t arrived = PTHREAD_COND_INITIALIZER, release = PTHREAD_COND_INITIALIZER;
static long waiting;
static int released;

static void *waiter(void *arg) {
  pthread_mutex_lock(&m);
  waiting++;
  pthread_cond_signal(&arrived);
  /* The flag is tested under m, so a spurious wakeup just waits again. */
  while (!released)
    pthread_cond_wait(&release, &m);
  pthread_mutex_unlock(&m);
  return arg;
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

/* The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s gives 1e9 - 8e8
   = 2e8. */
static double since(struct timespec t0) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
}

int main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 200000;
  long spawns = argc > 2 ? atol(argv[2]) : 10000;
  long sleepers = argc > 3 ? atol(argv[3]) : 2000;
  struct timespec t0;
  pthread_t a, b;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pthread_create(&a, NULL, player, (void *)0L);
  pthread_create(&b, NULL, player, (void *)1L);
  pthread_join(a, NULL);
  pthread_join(b, NULL);
  /* Both players hand over n times, so 200000 rounds count as 400000 hand-overs. */
  printf("pthread yield %.1f ns\n", since(t0) / (2.0 * n));
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < spawns; i++) {
    pthread_t t;
    pthread_create(&t, NULL, nothing, NULL);
    pthread_join(t, NULL);
  }
  printf("pthread spawn %.1f ns\n", since(t0) / spawns);

  pthread_t *ts = calloc(sleepers, sizeof *ts);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  long before = rss_bytes();
  for (long i = 0; i < sleepers; i++)
    if (pthread_create(&ts[i], &attr, waiter, NULL) != 0) {
      printf("pthread: only %ld threads could be created\n", i);
      return 1;
    }
  pthread_mutex_lock(&m);
  /* A waiter counts itself while holding m and gives it up only inside its wait, so once the count
     is full here, all of them are blocked. */
  while (waiting < sleepers)
    pthread_cond_wait(&arrived, &m);
  long used = rss_bytes() - before;
  released = 1;
  pthread_cond_broadcast(&release);
  pthread_mutex_unlock(&m);
  printf("pthread suspended %ld threads: %.1f MB, %.1f bytes per thread\n", sleepers, used / 1e6,
         (double)used / sleepers);
  for (long i = 0; i < sleepers; i++)
    pthread_join(ts[i], NULL);
  free(ts);
  return 0;
}
