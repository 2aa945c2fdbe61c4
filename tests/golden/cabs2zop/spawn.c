/* Spawned statements become nested cps functions named after the enclosing
   function and a drawn number; attached and detached blocks call tav_link on
   entry and exit, and a return inside them restores the outermost block's
   scheduler once. */
typedef struct tav_pool tav_pool;
extern tav_pool *tav_default_threadpool;
extern __attribute__((cps)) tav_pool *tav_link(tav_pool *pool);
int g(int);

void f(tav_pool *p) {
  int x = 0;
  tav_spawn x++;
  tav_spawn { tav_spawn x--; }
  tav_spawn ;
  tav_spawn { }
  tav_linked (p) {
    x = g(x);
    tav_spawn { if (x) return; x = 2; }
  }
}

int h(tav_pool *p, tav_pool *q, int y) {
  tav_linked (p) {
    tav_linked (q) {
      if (y) return g(y);
    }
    y++;
  }
  return y;
}
