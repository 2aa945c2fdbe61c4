/* p points at a[0][0], so *p reads x back when i and j are 0. */
int f(int i, int j, int x) {
  int a[2][3];
  int *p = &a[0][0];
  a[i][j] = x;
  return *p;
}
