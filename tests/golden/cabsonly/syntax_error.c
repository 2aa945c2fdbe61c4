/* ok is declared apart from f and uses nothing of it. */
int f(void) {
  return 1 +;
}
int ok;
