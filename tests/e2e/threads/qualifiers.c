/* Const in what the translation moves between frames: a const formal, a
   const result, a struct with const members (a const pointer and an unnamed
   const bit-field among them) returned and held in temporaries, and a const
   formal of an ordinary function that a spawned statement captures. No
   local of the struct type is declared, so nothing else takes the members'
   const away. */
#include "tav.h"
#include <stdio.h>

struct S {
  const int a;
  int *const p;
  const int : 0;
  int b;
};

int x0 = 3;

__attribute__((cps)) int f(const int a) {
  tav_yield();
  return a + 1;
}

__attribute__((cps)) static const int g(void) {
  tav_yield();
  return 9;
}

struct S table[3] = {{4, &x0, 5}, {5, &x0, 6}, {6, &x0, 7}};

__attribute__((cps)) struct S h(int b) {
  tav_yield();
  return table[b - 4];
}

__attribute__((cps)) void t(void) {
  int r = f(1);
  int q = g();
  printf("const %d %d %d %d %d\n", r, q, h(4).b, *h(5).p, h(6).a);
}

void ord(const int k) {
  tav_spawn {
    tav_yield();
    printf("captured %d\n", k);
  }
}

int main(void) {
  tav_spawn t();
  ord(8);
  return 0;
}
