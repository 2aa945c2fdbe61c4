/* The sum a + b is computed as an argument of g. */
int g(int u, int v);
int f(int a, int b, int c) { int r; r = g(a + b, c); return r; }
