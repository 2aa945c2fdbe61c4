/* Without tav_link an attached block is refused, and nothing of it stays
   behind: the loops, labels and functions after it are elaborated as usual. */
typedef struct tav_pool tav_pool;
extern tav_pool *tav_default_threadpool;

int f(tav_pool *p, int n) {
  tav_linked (p) { n++; }
  while (n) { if (n > 2) break; n--; }
  return n;
}

int g(int n) {
again:
  if (n-- > 0) goto again;
  return n;
}
