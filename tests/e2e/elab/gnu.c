/* GNU C that elaboration must keep meaning what it meant: arrays of
   variable length in loops, label addresses taken in nested functions,
   bit-field promotions, type compatibility, union initialisers, and
   builtins called without a declaration. */
#include <stdio.h>

static void *volatile keep;

/* 200000 turns of 4 KB each would exhaust the stack if every turn kept
   its array; a jump back before the declaration ends its lifetime. */
static int vlaLoops(void) {
  int n = 0, sum = 0;
again:;
  int a[1000 + n % 7];
  a[0] = n;
  a[999] = 1;
  keep = a;
  sum += a[999];
  if (++n < 200000) goto again;
  for (int i = 1; i < 300; i++) {
    char b[i * 97];
    b[i * 97 - 1] = (char)i;
    keep = b;
    sum += b[i * 97 - 1] == (char)i;
  }
  return sum;
}

static int viaNested(int k) {
  __label__ one, two, other;
  void *pick(int x) {
    return x == 1 ? &&one : x == 2 ? &&two : &&other;
  }
  goto *pick(k);
one:
  return 10;
two:
  return 20;
other:
  return 30;
}

struct bits {
  unsigned u3 : 3;
  unsigned u32 : 32;
  signed s7 : 7;
  unsigned long long w40 : 40;
  unsigned long long l3 : 3;
};

static void bitFields(void) {
  struct bits b = {0, 0, -13, 2, 1};
  printf("%d %d %d\n", b.u3 - 2 < 0, b.u32 - 2 < 0, b.l3 - 2 < 0);
  b.u3 = 5;
  printf("%d %u\n", -13 % b.u3, -13 % (unsigned)b.u3);
  printf("%d %d\n", b.s7 % b.u3, -b.u3 < 0);
  printf("%llx %llx\n", (unsigned long long)(b.w40 - 8) + 8, (b.w40 - 8ULL) + 8);
}

typedef enum { red, green } colour;
typedef enum { sweet, sour } taste;
typedef const int cint;

static void compatible(void) {
  int i;
  printf("%d%d%d%d%d\n", __builtin_types_compatible_p(int, const int),
         __builtin_types_compatible_p(char *, const char *), __builtin_types_compatible_p(colour, taste),
         __builtin_types_compatible_p(cint *, const int *), __builtin_types_compatible_p(int[3], int[]));
  printf("%d%d\n", __builtin_types_compatible_p(typeof(i), int), __builtin_types_compatible_p(int **, int *const *));
}

union u {
  char c;
  int words[20];
};

static void unions(void) {
  char junk[sizeof(union u)];
  for (unsigned i = 0; i < sizeof junk; i++) junk[i] = (char)0xa5;
  keep = junk;
  union u x = {};
  union u y = {'a'};
  int z = 0;
  for (int i = 0; i < 20; i++) z |= x.words[i] | (i ? y.words[i] : 0);
  printf("%d %d\n", z, y.c);
}

static void builtins(void) {
  int r;
  char buf[32];
  char *p = __builtin_malloc(8);
  __builtin_sprintf(buf, "%d-%s", 42, "x");
  __builtin_printf("%s %d\n", buf, (int)__builtin_strlen(buf));
  int big = __builtin_mul_overflow(1 << 20, 1 << 20, &r);
  int small = __builtin_add_overflow(2, 3, &r);
  printf("%d %d %d\n", big, small, r);
  printf("%d %lld\n", __builtin_abs(-4), __builtin_llabs(-5LL));
  __builtin_free(p);
  if (r != 5) __builtin_abort();
}

int main(void) {
  printf("%d\n", vlaLoops());
  printf("%d %d %d\n", viaNested(1), viaNested(2), viaNested(3));
  bitFields();
  compatible();
  unions();
  builtins();
  return 0;
}
