/* Switches on the results of cps calls with GNU case ranges: an int
   result, a result in an expression, a char result with character bounds,
   one switch nested in another's default. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) int g(int n) {
  tav_yield();
  return n;
}

__attribute__((cps)) char c(char n) {
  tav_yield();
  return n;
}

__attribute__((cps)) void t(int n) {
  switch (g(n)) {
    case 1 ... 3: printf("%d low\n", n); break;
    case 4: printf("%d four\n", n); break;
    default: printf("%d other\n", n);
  }
  switch (g(n) + 1) {
    case 1 ... 3: printf("%d low+1\n", n); break;
    default:
      switch (c('a' + n)) {
        case 'a' ... 'e': printf("%d early letter\n", n); break;
        default: printf("%d late\n", n);
      }
  }
}

int main(void) {
  tav_spawn t(2);
  tav_spawn t(4);
  tav_spawn t(9);
  return 0;
}
