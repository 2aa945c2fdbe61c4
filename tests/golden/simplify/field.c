/* f follows a, so get reads at a nonzero offset from p. */
struct S { int a; int f; };
int get(struct S *p) { int x; x = p->f; return x; }
