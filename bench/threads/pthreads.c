/* The same two measures with POSIX threads: a hand-over between two threads
   through a mutex and condition variable, and create plus join. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static int turn;
static long n;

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

static double since(struct timespec t0) {
  struct timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
}

int main(int argc, char **argv) {
  n = argc > 1 ? atol(argv[1]) : 200000;
  long spawns = argc > 2 ? atol(argv[2]) : 50000;
  struct timespec t0;
  pthread_t a, b;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pthread_create(&a, NULL, player, (void *)0L);
  pthread_create(&b, NULL, player, (void *)1L);
  pthread_join(a, NULL);
  pthread_join(b, NULL);
  printf("pthread yield %.1f ns\n", since(t0) / (2.0 * n));
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < spawns; i++) {
    pthread_t t;
    pthread_create(&t, NULL, nothing, NULL);
    pthread_join(t, NULL);
  }
  printf("pthread spawn %.1f ns\n", since(t0) / spawns);
  return 0;
}
