/* Typedefs are not counted: the function is the second definition. */
typedef int T;
int a;
typedef T U;
U twice(U x) { return (x) + ((x)); }
int b;
