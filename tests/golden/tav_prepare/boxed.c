/* A cps function with a boxed local and a boxed formal. */
int *kept;
void keep(int *p) { kept = p; }

__attribute__((cps)) int boxed(int a, int b);
int boxed(int a, int b) {
  int x;
  x = b;
  keep(&x);
  keep(&a);
  return x + a;
}
