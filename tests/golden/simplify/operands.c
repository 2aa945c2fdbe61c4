/* Both operands are operations: 2, 3, 7, 4 give 6 + 3 = 9. */
int f(int a, int b, int c, int d) { return (a * b) + (c - d); }
