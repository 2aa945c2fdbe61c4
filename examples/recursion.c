/* Value-returning cps functions that call themselves, deeply, and a cps
   result stored into a variable of another type. */
#include "tav.h"
#include <stdio.h>

__attribute__((cps)) int fib(int n) {
  int a, b;
  if (n < 2)
    return n;
  a = fib(n - 1);
  b = fib(n - 2);
  return a + b;
}

__attribute__((cps)) int depth(int n) {
  int d;
  if (n == 0)
    return 0;
  if (n % 1000 == 0)
    tav_yield();
  d = depth(n - 1);
  return d + 1;
}

__attribute__((cps)) void run(const char *name) {
  int f = fib(15);
  double half;
  printf("%s: fib 15 = %d\n", name, f);
  half = fib(10);
  printf("%s: fib 10 as a double = %.1f\n", name, half);
  printf("%s: depth %d\n", name, depth(20000));
}

int main(void) {
  tav_spawn run("a");
  return 0;
}
