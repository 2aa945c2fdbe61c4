/* A frame popped with another size than it was pushed with, or a value
   patched into a frame too small for it, means the program and the library
   disagree on frame layouts: the run stops with a message instead of
   reading garbage, and so does a push without a frame.  Run through
   expect_fail.sh.  Cases: dealloc, patch, push_twice, push_empty,
   push_moved. */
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

/* A push with no frame reserved for it: a second push on one frame, and a
   push onto a stack that a step has just emptied, in its block and once the
   stack moved out of it (m's frame is bigger than the block). */
struct big {
  char bytes[200];
};
CPS_FRAME0(e)
CPS_FRAME1(m, struct big, b)

struct tav_continuation *e(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct e_arglist));
  return tav_continuation_push(tav_cont, (tav_function *)&e);
}

struct tav_continuation *m(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct m_arglist));
  return tav_continuation_push(tav_cont, (tav_function *)&e);
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  if (!strcmp(which, "dealloc")) {
    SPAWN(k = f_push(1, 2, k));
  } else if (!strcmp(which, "patch")) {
    SPAWN(k = g_push('c', k); k = h_push(k));
  } else if (!strcmp(which, "push_twice")) {
    SPAWN(k = e_push(k); k = tav_continuation_push(k, (tav_function *)&e));
  } else if (!strcmp(which, "push_empty")) {
    SPAWN(k = e_push(k));
  } else if (!strcmp(which, "push_moved")) {
    struct big b = {{0}};
    SPAWN(k = m_push(b, k));
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
