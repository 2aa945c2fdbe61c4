/* Statements: loops with continue, switches, gotos, local labels, computed
   gotos (also in a nested function of a function that has its own),
   nested functions, transparent unions, and fall-through returns by return
   kind, after exit and after a function of our own marked noreturn. */
#include <stdio.h>
/* Exercises control flow in small functions whose results encode the path taken, and main prints
   those results. Several of them add weights such as 1, 10 and 100, so that a skipped or repeated
   step shows in the digits. The last call in main leaves through exit, so the process ends with
   status 3. */
void exit(int) __attribute__((noreturn));

typedef union {
  int *ip;
  const char *cp;
} __attribute__((transparent_union)) anyptr;

/* The transparent union lets callers pass a plain int * or const char *; a null gives -1. */
static int first(anyptr p) { return p.ip ? *p.ip : -1; }

static int loops(int n) {
  int s = 0, i = 0;
  while (i < n) {
    i++;
    if (i % 2) continue;
    s += i;
  }
  i = 0;
  do {
    i++;
    /* In a do loop continue goes to the i < 5 test, so only the turn with i at 3 adds nothing: 100
       + 200 + 400 + 500. */
    if (i == 3) continue;
    s += 100 * i;
  } while (i < 5);
  for (int k = 0; k < n; k++) {
    if (k == 2) continue;
    if (k == 6) break;
    s += 1000;
  }
  for (;;) {
    if (++i > 8) break;
  }
  return s + i;
}

static int classify(char c) {
  switch (c) {
    case 'a':
    case 'e':
      return 1;
    case '0' ... '9':
      return 2;
    /* Matches only where plain char is signed, as c would otherwise hold 255. */
    case -1:
      return 3;
    default:
      break;
    case 'z':
      c = 'y';
      /* falls through */
    case 'y':
      return 4 + (c == 'y');
  }
  return 0;
}

static int sw2(int x) {
  int r = 0;
  for (int i = 0; i < 3; i++) {
    switch (x + i) {
      /* continue belongs to the for loop and skips the doubling below, whereas break leaves just
         the switch: for sw2(0) r goes 200, 201, 422. */
      case 1: r += 1; continue;
      case 2: r += 10; break;
      default: r += 100;
    }
    r *= 2;
  }
  return r;
}

static int jumps(int n) {
  static void *tbl[] = {&&zero, &&one, &&two};
  int acc = 0;
  int i = 0;
again:
  if (i >= 3) goto done;
  /* n must not be negative, or the index could be; three turns visit every label once, so the
     result is 111. */
  goto *tbl[(n + i) % 3];
zero:
  acc += 1;
  i++;
  goto again;
one:
  acc += 10;
  i++;
  goto again;
two:
  acc += 100;
  i++;
  goto again;
done:
  return acc;
}

static int locallabels(int n) {
  int r = 0;
  {
    __label__ out;
    if (n > 1) goto out;
    r += 1;
  out:
    r += 2;
  }
  {
    __label__ out;
    if (n > 5) goto out;
    r += 10;
  out:
    r += 20;
  }
  return r;
}

static int nested(int n) {
  int total = 0;
  int add(int k) { total += k; return total; }
  for (int i = 0; i < n; i++) add(i);
  if (n > 100) goto far;
  return add(1000);
far:
  return -1;
}

static int noret_path(int x) {
  if (x > 0) return x;
  exit(3);
}

/* The caller may use the result only when x is nonzero, as no value is returned otherwise. */
static int fall(int x) {
  if (x) return 5;
}

struct pair {
  int a, b;
};

static double dfall(int x) {
  if (x) return 2.5;
}
static char *pfall(char *p) {
  if (p) return p + 1;
}
static unsigned char cfall(int x) {
  if (x) return 200;
}
static struct pair sfall(int x) {
  struct pair r = {x, 2 * x};
  if (x) return r;
}

static void die(int code) __attribute__((noreturn));
static void die(int code) { exit(code); }
static int byhelper(int x) {
  if (x > 0) return x;
  die(4);
}

static int nestedjumps(int n) {
  static void *outer[] = {&&a, &&b};
  int r = 0;
  int inner(int k) {
    /* This table must hold inner's own labels, since a computed goto may not lead into another
       function. */
    void *t[] = {&&x, &&y};
    goto *t[k];
  x:
    return 1;
  y:
    return 2;
  }
  goto *outer[n & 1];
a:
  r = inner(0);
  goto end;
b:
  r = inner(1) * 10;
end:
  return r;
}

static void voidfall(int *p) { *p = 7; }

int main(void) {
  int v = 12;
  printf("%d %d\n", first(&v), first((int *)0));
  printf("%d %d\n", loops(5), loops(10));
  printf("%d %d %d %d %d %d\n", classify('a'), classify('5'), classify('q'), classify('z'), classify('y'),
         classify(-1));
  printf("%d %d %d\n", sw2(0), sw2(1), sw2(5));
  printf("%d %d %d\n", jumps(0), jumps(1), jumps(2));
  printf("%d %d %d\n", locallabels(0), locallabels(3), locallabels(9));
  printf("%d\n", nested(4));
  printf("%d\n", noret_path(4));
  printf("%d\n", fall(1));
  char ab[] = "ab";
  printf("%g %s %d %d %d\n", dfall(1), pfall(ab), cfall(1), sfall(3).b, byhelper(2));
  printf("%d %d\n", nestedjumps(0), nestedjumps(1));
  voidfall(&v);
  printf("%d\n", v);
  return noret_path(0);
}
