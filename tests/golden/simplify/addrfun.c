/* g serves as a stored address in fp and as a direct callee. */
int g(int);
int (*fp)(int) = g;
int f(int x) { return g(x); }
