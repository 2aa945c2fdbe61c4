/* Small cases that must print the same under every goto mode, with
   environments and with packed frames: values through the patch, cps calls
   after a label, a boxed local, awkward arguments, a spawn that captures a
   local, an indirect cps call, a forwarder, a local carried from one turn
   of a loop to the next, a cps int into a double and tav_self outside any
   thread. */
#include "tav.h"
#include <stdio.h>

int g;

__attribute__((cps)) int inc(int a) {
  tav_yield();
  return a + 1;
}

__attribute__((cps)) int add3(int a) {
  int x = inc(a);
  x = inc(x);
  return inc(x);
}

__attribute__((cps)) int fwd(int a) {
  int r;
  r = add3(a);
  return r;
}

__attribute__((cps)) void labels(int n) {
  int i = 0;
again:
  i = inc(i);
  if (i < n)
    goto again;
  printf("labels %d\n", i);
}

static void bump(int *p) { (*p)++; }

__attribute__((cps)) void boxing(void) {
  int b = 1;
  bump(&b);
  tav_yield();
  bump(&b);
  printf("boxed %d\n", b);
}

__attribute__((cps)) int times(int a, int b) {
  tav_yield();
  return a * b;
}

__attribute__((cps)) void nasty(void) {
  int arr[2] = {3, 4};
  int *p = &arr[1];
  int r = times(g + arr[0], *p);
  printf("nasty %d\n", r);
}

__attribute__((cps)) void nested(void) {
  int x = 5;
  tav_spawn {
    int y = x * 2;
    tav_yield();
    printf("nested spawn %d\n", y);
  }
  printf("nested parent %d\n", x);
}

typedef __attribute__((cps)) int intfn(int);
intfn *ip;

__attribute__((cps)) void indirect(void) {
  int v = (*ip)(41);
  printf("indirect %d\n", v);
}

__attribute__((cps)) void carried(void) {
  int i, last;
  for (i = 0; i < 3; i++) {
    if (i > 0)
      printf("carried %d\n", last);
    last = i * 10;
    tav_yield();
  }
}

__attribute__((cps)) void todouble(void) {
  double d = inc(1);
  printf("double %.1f\n", d);
}

__attribute__((cps)) void all(void) {
  printf("fwd %d\n", fwd(1));
  labels(3);
  boxing();
  nasty();
  nested();
  indirect();
  carried();
  todouble();
}

int main(void) {
  g = 1;
  ip = inc;
  printf("self outside %d\n", tav_self() == 0);
  tav_spawn all();
  return 0;
}
