/* An array member of a volatile struct is an array of volatile elements:
   the types that pointers to it, casts to them and sizes of them carry
   must print so that the compiler reads them, and keep the volatile. */
#include <stdio.h>

struct S {
  char a[8];
  int m[2][3];
};
static volatile struct S s = {"abcdefg", {{1, 2, 3}, {4, 5, 6}}};

int main(void) {
  __typeof__(&s.a) p = &s.a;
  __typeof__(&s.m) q = &s.m;
  __typeof__(&s.m[1]) r = &s.m[1];
  void *v = (__typeof__(&s.a))(void *)&s;
  (*p)[1] = 'B';
  (*q)[1][2] = 60;
  (*r)[0] += 40;
  printf("%s %d %d %d\n", (char *)*p, s.m[1][2], s.m[1][0], v == (void *)&s);
  printf("%d %d %d\n", (int)sizeof(__typeof__(&s.a)), (int)sizeof(*p), (int)sizeof(__typeof__(s.m)));
  return 0;
}
