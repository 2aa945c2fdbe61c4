/* A program written for glibc with _GNU_SOURCE (whose headers then declare
   functions of the _FloatN types) and with C11's keywords that have a GNU
   spelling. */
#define _GNU_SOURCE
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static _Thread_local int perThread = 3;

static _Noreturn void leave(int status) {
  fflush(stdout);
  exit(status);
}

/* _Float128 values are carried, not computed: copied, pointed to, sized. */
struct holder {
  char tag;
  _Float128 q;
};

static _Float128 pass(_Float128 v) { return v; }

int main(void) {
  _Float32 f = 1.25f;
  _Float64 d = 2.5;
  _Float32x dx = 0.5;
  _Float64x ld = 4.0L;
  struct holder h, k;
  memset(&h, 7, sizeof h);
  h.q = pass(h.q);
  k = h;
  _Float128 *p = &k.q;
  printf("%g %g %g %Lg\n", (double)(f * 2), d + dx, strtod("1.5", NULL) * 2, ld / 2);
  printf("%u %u %u %u\n", (unsigned)sizeof(_Float32), (unsigned)sizeof(_Float64x),
         (unsigned)sizeof(struct holder), (unsigned)__alignof__(_Float128));
  printf("%d %d\n", memcmp(p, &h.q, sizeof *p), perThread + (int)sqrt(16.0));
  leave(0);
}
