/* Declarations whose meaning must survive elaboration: wide characters as
   the machine has them, the type of a conditional between a pointer to void
   and another pointer, enumerators too wide for int, floating modes,
   old-style definitions with parameters that the call promotes or with
   empty parentheses, tags declared in the condition of a statement,
   local tables with designators far apart, and wide literals written in
   UTF-8. */
#include <stdio.h>
#include <wchar.h>

wchar_t w[] = L"wide";
const wchar_t cw[] = L"\x12345";
/* Source text is UTF-8: one wide character per character, a byte each in a
   narrow literal. */
const wchar_t uw[] = L"Äö€😀!";
const char un[] = "Ä";

enum B { NEG = -1, BIGU = 0xffffffff };
enum C { SMALL = 1, BIGC = 0x100000000LL };
enum D { ONLYU = 0xffffffff };

typedef float df __attribute__((mode(DF)));
typedef double sf __attribute__((mode(SF)));
typedef double xf __attribute__((__mode__(__XF__)));

/* Called through a pointer without prototype: the arguments come promoted. */
double kf(f) float f; { return f * 2; }
int kc(c, s) char c; short s; { return c + s + (int)sizeof(c) + (int)sizeof(s); }
double kp(f, p) float f; float *p; { *p = f; return (double)sizeof(f); }

/* Defined with empty parentheses: it takes any arguments, as C allows. */
int noproto() { return 3; }

struct foo { char c; };

/* Designators far apart in a local table: the zeros between are zeros. */
static long sparse(int k) {
  int g[5000] = {[10] = 2, [4999] = 1};
  struct { int a; double d; } s[100] = {[99] = {1, 2.0}};
  long t = 0;
  for (int i = 0; i < 5000; i++) t += (long)g[i] * (i + k);
  return t + s[99].a + (long)s[50].d + (long)s[99].d;
}

int main(int argc, char **argv) {
  int c = argc > 0;
  char buf[8];
  void *vp = buf;
  const void *cvp = buf;
  int *ip = (int *)buf;
  printf("%d %d %ld %ld %d %d\n", (int)sizeof(w), (int)sizeof(L'a'), (long)L'\x12345', (long)cw[0],
         (int)(L'\xffffffff' < 0), (int)w[1]);
  printf("%d %lx %lx %lx %lx %lx %d %lx\n", (int)sizeof(uw), (long)uw[0], (long)uw[1], (long)uw[2], (long)uw[3],
         (long)L'€', (int)sizeof(un), (long)(unsigned char)un[1]);
  printf("%d %d %d %d\n", (int)((char *)((c ? vp : ip) + 1) - buf), (int)sizeof(*(c ? ip : vp)),
         __builtin_types_compatible_p(__typeof__(c ? cvp : ip), const void *),
         __builtin_types_compatible_p(__typeof__(c ? (void *)0 : ip), int *));
  printf("%lld %d %d %lld %d %lld %d\n", (long long)-BIGU, (int)sizeof(BIGU), (int)sizeof(NEG),
         (long long)(BIGC - 1), (int)sizeof(SMALL), (long long)-ONLYU, (int)sizeof(ONLYU));
  df a = 1.0 / 3;
  sf b = 1.0 / 3;
  printf("%d %d %d %.17g %.9g\n", (int)sizeof(df), (int)sizeof(sf), (int)sizeof(xf), (double)a, (double)b);
  double (*pf)() = (double (*)())kf;
  int (*pc)() = (int (*)())kc;
  double (*pp)() = (double (*)())kp;
  float got = 0;
  double size = pp(2.5, &got);
  printf("%g %d %g %g %d\n", pf(1.5), pc(1, 2), size, got, noproto(1, 2.0));
  if (sizeof(struct foo { int a; double b; })) c++;
  printf("%d ", (int)sizeof(struct foo));
  while (sizeof(struct foo { int a; double b; }) == 1) break;
  printf("%d ", (int)sizeof(struct foo));
  do ; while (!sizeof(struct foo { int a; double b; }));
  printf("%d ", (int)sizeof(struct foo));
  switch (sizeof(struct foo { int a; double b; })) { default: printf("%d ", (int)sizeof(struct foo)); }
  printf("%d %ld\n", (int)sizeof(struct foo), sparse(c));
  return 0;
}
