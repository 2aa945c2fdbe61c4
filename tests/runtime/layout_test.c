/* A frame popped with another size than it was pushed with, or a value
   patched into a frame too small for it, means the program and the library
   disagree on frame layouts: the run stops with a message instead of
   reading garbage.  Run through expect_fail.sh.  Cases: dealloc, patch. */
#include "conv.h"

/* The program's idea of f's frame. */
CPS_FRAME2(f, int, a, int, b)
/* The library's idea of it, one argument short. */
struct f_short_arglist {
  int a ARGLIST_LAST;
} ARGLIST_ATTR;

struct tav_continuation *f(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct f_short_arglist));
  return tav_cont;
}

CPS_FRAME1(g, char, c)
CPS_FRAME0(h)

struct tav_continuation *g(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct g_arglist));
  return tav_cont;
}

struct wide {
  double x[3];
};

/* Answers a 24-byte struct into g's frame, which has room for a char only. */
struct tav_continuation *h(struct tav_continuation *tav_cont) {
  struct wide patch1 = {{1.0, 2.0, 3.0}};
  tav_dealloc(tav_cont, (int)sizeof(struct h_arglist));
  tav_continuation_patch(tav_cont, sizeof(struct wide), (void *)&patch1);
  return tav_cont;
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  if (!strcmp(which, "dealloc")) {
    SPAWN(k = f_push(1, 2, k));
  } else if (!strcmp(which, "patch")) {
    SPAWN(k = g_push('c', k); k = h_push(k));
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
