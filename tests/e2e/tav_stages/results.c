/* Values of cps calls stored into fields, elements, globals, statics,
   through pointers, into other types, and ignored. */
#include "tav.h"
#include <stdio.h>

/* Stores what small cps functions return into different kinds of destination, then prints them
   together. run works on one struct rec both directly and through p, so later stores replace
   earlier ones, and main only spawns run. */
struct rec { int f; double d; char c; };
int g;
int arr[3];

__attribute__((cps)) int next(int k) { tav_yield(); return k + 1; }
__attribute__((cps)) double half(int k) { tav_yield(); return k / 2.0; }
__attribute__((cps)) char letter(int k) { return 'a' + k; }
__attribute__((cps)) struct rec make(int k) {
  struct rec r;
  r.f = k; r.d = k * 1.5; r.c = 'z';
  tav_yield();
  return r;
}
__attribute__((cps)) void bump(void) { g += 100; }

__attribute__((cps)) void run(void) {
  static int st;
  struct rec r;
  struct rec *p = &r;
  int local;
  double dd;
  long long big;
  char c;
  r.f = next(1);
  p->d = half(7);
  arr[next(0)] = next(41);
  g = next(9);
  st = next(st);
  /* st starts at 0, so the two calls leave 2. */
  st = next(st);
  next(5);
  half(3);
  dd = next(2);
  big = next(1000);
  c = next(64);
  local = letter(2);
  r.c = letter(3);
  /* Replaces the whole of r, so the earlier field values are gone and p->d reads 6.00. */
  r = make(4);
  bump();
  printf("%d %.2f %c %d %d %d %.2f %lld %c %d\n", r.f, r.d, r.c, arr[1], g, st, dd, big, c, local);
  printf("%.2f\n", p->d);
}

int main(void) {
  tav_spawn run();
  return 0;
}
