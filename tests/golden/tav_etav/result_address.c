/* A cps function returning int takes its result address first; its calls
   pass the address of their result, or a null pointer. */
__attribute__((cps)) int f(int a);
int f(int a) {
  int b;
  b = a + 1;
  return b;
}

__attribute__((cps)) void g(void);
void g(void) {
  int x;
  x = f(1);
  f(2);
}
