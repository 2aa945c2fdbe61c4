/* debug is still 0 at the test, so only quiet is printed. */
int printf(const char *, ...);
int main(void) {
  int debug = 0;
  if (debug) {
    printf("debugging\n");
  } else {
    printf("quiet\n");
  }
  return 0;
}
