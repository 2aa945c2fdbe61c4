/* The whole struct is copied to v, and both members are read from the copy. */
struct S { int a; int b; };
int f(struct S *p) { struct S v; v = *p; return v.a + v.b; }
