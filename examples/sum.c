/* A program without threads: with the thread translation switched off
   ("--donttav") zoply's output is plain C that gcc -m32 builds. */
int printf(const char *format, ...);

static int squares(int n) {
  int s = 0;
  for (int i = 1; i <= n; i++) s += i * i;
  return s;
}

int main(void) {
  int n = 10;
  printf("sum of the first %d squares: %d\n", n, squares(n));
  return n > 5 && squares(2) == 5 ? 0 : 1;
}
