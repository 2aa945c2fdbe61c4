/* Loops and switches nested eight deep around cps calls, with a cps call
   in every case and breaks and continues beside them; two threads share
   the work and take turns at every call. */
#include "tav.h"
#include <stdio.h>

static int calls;

__attribute__((cps)) int tick(int v) {
  calls++;
  tav_yield();
  return v;
}

__attribute__((cps)) void deep(const char *name, int k) {
  int a, b, c, d, n = 0;
  for (a = 0; a < 2; a++) {
    switch ((a + k) % 3) {
    case 0:
      n += tick(1);
      for (b = 0; b < 3; b++) {
        switch (b) {
        case 0:
          n += tick(10);
          break;
        case 1:
          n += tick(20);
          for (c = 0; c < 2; c++) {
            switch (c + k) {
            case 1:
              n += tick(100);
              continue;
            default:
              n += tick(200);
              for (d = 0; d < 2; d++) {
                switch (d) {
                case 0:
                  n += tick(1000);
                  break;
                default:
                  n += tick(2000);
                  continue;
                }
                n += tick(5);
              }
            }
          }
          break;
        default:
          n += tick(30);
          continue;
        }
        n += tick(7);
      }
      break;
    case 1:
      n += tick(3);
      /* fall through */
    default:
      n += tick(4);
    }
  }
  printf("%s %d\n", name, n);
}

int main(void) {
  tav_spawn deep("x", 0);
  tav_spawn deep("y", 1);
  tav_spawn {
    tav_yield();
    printf("last\n");
  }
  return 0;
}
