/* Inside attached and detached blocks, control may leave only through the
   end or a return: each refused statement is replaced, the rest elaborated,
   and the block is still left. */
typedef struct tav_pool tav_pool;
extern tav_pool *tav_default_threadpool;
extern __attribute__((cps)) tav_pool *tav_link(tav_pool *pool);

int f(tav_pool *p, int n) {
  void *where = &&out;
  while (n) {
    tav_linked (p) {
      break;
    }
    tav_linked (p) {
      continue;
    }
    tav_linked (p) {
    inside:
      n--;
    }
    tav_linked (p) {
      goto out;
    }
    tav_linked (p) {
      goto *where;
    }
    tav_linked (p) {
      int nested(int a) { return a; }
      n = nested(n);
    }
    tav_linked (p) {
      /* A spawned statement starts with no open block: nothing is refused. */
      tav_spawn { while (n) { if (n > 3) break; n--; continue; } }
    }
  }
out:
  return n;
}
