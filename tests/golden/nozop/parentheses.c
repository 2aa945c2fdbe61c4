/* The source form keeps the parentheses the precedence needs. */
int a;
int f(int x) { return (x + 1) * 2; }
