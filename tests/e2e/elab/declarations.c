/* Declarations whose printed form must read back as the same C: qualifiers
   written in an array parameter's brackets, tags of different kinds that
   share a name in different scopes, locals named in the types of local
   declarations, and calls of functions whose parameters have variable
   length. */
#include <regex.h>
#include <stdio.h>

/* The qualifiers inside the brackets qualify the parameter itself. */
static int sum2(int a[const 2]) { return a[0] + a[1]; }
static int last(int n, int b[__restrict n]) { return b[n - 1]; }
static int touch(int v[volatile 1]) { v = v + 0; return v[0]; }

/* One tag namespace at file level, wherever the tags were declared. */
struct U { int x; };
static int tagStruct(void) { struct T { int a; } t = {3}; return t.a; }
static int tagEnum(void) { enum T { A = 5 } e = A; return e; }
static int tagUnion(void) { union T { int a; char c; } u; u.a = 7; return u.a; }
static int tagOuter(void) { union U { int a; double d; } u; u.a = 9; return u.a + (int)sizeof(union U); }

/* Types of local declarations that name a local. */
static int hoisted(void) {
  int q = 1;
  struct L { char b[sizeof(q)]; } l;
  typedef char buf_t[sizeof(q) * 2];
  buf_t b;
  l.b[0] = 2;
  return (int)sizeof(l) + l.b[0] + (int)sizeof(b);
}
double q = 2.5;

/* The argument's conversion must not name the callee's parameters. */
static int multi(int n, int m, int a[n][m]) { return a[n - 1][m - 1]; }

int main(void) {
  int x[2] = {1, 2};
  int a[2][3] = {{1, 2, 3}, {4, 5, 6}};
  regex_t r;
  regmatch_t m[2];
  if (regcomp(&r, "a(b+)c", REG_EXTENDED) || regexec(&r, "xxabbbc", 2, m, 0)) return 1;
  regfree(&r);
  printf("%d %d %d %d %d\n", sum2(x), last(2, x), touch(x), (int)m[1].rm_so, (int)m[1].rm_eo);
  printf("%d %d %d %d\n", tagStruct(), tagEnum(), tagUnion(), tagOuter());
  printf("%d %g %d\n", hoisted(), q, multi(2, 3, a));
  return 0;
}
