/* The short forms of the timed primitives; gcc cannot build this input
   itself, so the translation is checked from the stage that completes the
   calls on.  stages-from: 1 */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) void run(void) {
  tav_condvar *cv = tav_condvar_new();
  int woke = tav_sleep(0);
  woke += tav_sleep(0, 1);
  tav_wait(cv, 0);
  tav_wait(cv, 0, 5);
  woke += tav_io_wait(0, 4);
  tav_io_wait(0, 1);
  tav_wait(cv, 0);
  printf("woke %d\n", woke);
  tav_condvar_free(cv);
}

int main(void) {
  tav_spawn run();
  return 0;
}
