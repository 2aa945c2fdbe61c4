/* Declarations and statements that C refuses, each with a message at its
   line; the rest of the file is elaborated and the run ends with status 2. */
struct S { int a; } s;
int gi = s;

int labels(int c) {
  if (c) goto a;
  a: return 1;
  a: return 2;
}

int localLabels(int c) {
  { __label__ b; b: c++; b: c--; }
  return c;
}

void scalars(void) {
  int i = s;
  double d = s;
  int *p = s;
}

void frames(int n) {
  static int a[n];
}

void voids(int c, int y) {
  int z = c ? (void)y : (void)c;
  int w = (void)c;
}

int fine(void) { return 0; }
