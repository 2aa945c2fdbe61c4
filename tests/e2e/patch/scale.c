/* Scales the indices below limit by ten into table and prints their sum, 30, and twice the last
   entry, 40. */
int printf(const char *fmt, ...);

static int table[4];
int limit = 3;

int old_scale(int x, int k) { return x * k; }
int new_scale(int k, int x) { return x * k + 1; }

int main(void) {
  int i, sum = 0;
  /* limit must stay between 1 and 4, the size of table. */
  for (i = 0; i < limit; i++) {
    table[i] = old_scale(i, 10);
    sum += table[i];
  }
  if (sum > 1000)
    printf("big\n");
  else if (sum > 0)
    printf("sum=%d\n", sum);
  else
    printf("none\n");
  printf("last=%d\n", old_scale(table[limit - 1], 2));
  return 0;
}
