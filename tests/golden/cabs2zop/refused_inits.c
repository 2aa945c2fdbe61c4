/* Initialisers without braces that C refuses for a whole struct, union or
   array, and _Float128 values used in arithmetic; each has a message at
   its line and the run ends with status 2. */
struct S { int a, b; };
union U { int i; float f; };
struct S gs = 1;
union U gu = 2;

int locals(void) {
  struct S s = 3;
  int a[2] = 4;
  struct S ok = gs;
  return s.a + a[0] + ok.b;
}

int wide(_Float128 q) {
  _Float128 r = 1;
  _Float128 t = q + q;
  return (int)q;
}
