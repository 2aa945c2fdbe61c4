/* An array member of a volatile struct is an array of volatile elements:
   the types that pointers to it, casts to them and sizes of them carry
   must print so that the compiler reads them, and keep the volatile. */
#include <stdio.h>

struct S {
  char a[8];
  int m[2][3];
};
static volatile struct S s = {"abcdefg", {{1, 2, 3}, {4, 5, 6}}};

/* A qualifier on a typedef'd array qualifies its elements, wherever it is
   written: the pointers the arrays decay to, and those to their elements,
   point to qualified chars (and are not qualified themselves). */
typedef volatile char vbuf[8];
typedef char cbuf[8];
static vbuf x;
static volatile cbuf z;
static const cbuf k = "abc";

#define IS(e, t) __builtin_types_compatible_p(__typeof__(e), t)

static int param(volatile cbuf b) {
  return IS(b, volatile char *) + IS(&b[1], volatile char *) + IS(b + 1, volatile char *);
}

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
  __typeof__(&x[0]) px = &x[0];
  __typeof__(&z[0]) pz = &z[0];
  __typeof__(z[1]) ez = 0;
  __typeof__(k + 1) w = k + 1;
  w++;
  printf("%d %d %d %d %d %d %d %c\n", IS(px, volatile char *), IS(pz, volatile char *), IS(&ez, volatile char *),
         IS(z + 1, volatile char *), IS(z + 1, char *), IS(w, const char *), param(z), *w);
  return 0;
}
