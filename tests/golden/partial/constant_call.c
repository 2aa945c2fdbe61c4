/* main keeps one 7, drops the other and returns 8. */
int seven(void) { return 7; }
int main(void) {
  int y;
  y = seven();
  seven();
  return y + 1;
}
