/* Waits on a condition variable (timed and not, signalled and timed out,
   written with the short forms the translation completes) and a
   value-returning cps function. */
#include "tav.h"
#include <stdio.h>

tav_condvar *cv, *nobody;

__attribute__((cps)) int twice(int x) {
  tav_yield();
  return 2 * x;
}

__attribute__((cps)) void timed_waiter(void) {
  int r = tav_sleep(5, 0, cv);
  int y = twice(r);
  printf("timed waiter woke %d, twice %d\n", r, y);
}

__attribute__((cps)) void waiter(void) {
  tav_wait(cv);
  printf("waiter woke\n");
}

__attribute__((cps)) void signaller(void) {
  tav_sleep(0, 1000);
  tav_signal(cv);
  tav_yield();
  tav_broadcast(cv);
  tav_wait(nobody, 0, 2000);
  tav_sleep(0);
  tav_wait(nobody, 0);
  printf("signaller timed out\n");
}

int main(void) {
  cv = tav_condvar_new();
  nobody = tav_condvar_new();
  tav_spawn timed_waiter();
  tav_spawn waiter();
  tav_spawn signaller();
  return 0;
}
