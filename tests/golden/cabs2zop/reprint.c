/* Written as zoply prints: read again, it prints the same. */
struct S;
struct T {
  struct S *p;
};
extern int f(char *s, int n) __attribute__((__access__(__write_only__, 1, 2), __access__(__read_only__, 2)));
int g(void);
unsigned int h(void) {
  unsigned int t;
  t = (unsigned int)g();
  return t;
}
