/* Cps results stored into bit-fields: of a global, through a pointer, of a
   local struct (a value wider than the field is cut to its width). */
#include "tav.h"
#include <stdio.h>

struct B {
  int a : 3;
  unsigned b : 5;
} g;

__attribute__((cps)) int tick(int x) {
  tav_yield();
  return x;
}

__attribute__((cps)) void t(struct B *p) {
  struct B l;
  g.b = tick(7);
  p->b = tick(9);
  l.a = tick(2);
  l.b = tick(33);
  printf("bits %d %d %d %d\n", g.b, p->b, l.a, l.b);
}

int main(void) {
  static struct B o;
  tav_spawn t(&o);
  return 0;
}
