/* Without tav_default_threadpool the whole linked statement is replaced. */
typedef struct tav_pool tav_pool;
extern __attribute__((cps)) tav_pool *tav_link(tav_pool *pool);

int f(tav_pool *p, int n) {
  tav_linked (p) { n++; }
  for (;;) { if (n) break; n = 1; }
  return n;
}
