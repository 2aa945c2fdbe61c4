/* y becomes 3 * 2 + 1, so main returns 7. */
int main(void) {
  int x, y;
  x = 3;
  y = x * 2 + 1;
  return y;
}
