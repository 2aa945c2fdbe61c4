/* Values returned by cps functions land in the last argument of the frame
   on top, whatever their size, and leave the arguments before it alone.

   cps char gc(void) { return 'q'; }         cps int gi(void) { return 42; }
   cps double gd(void) { return 2.5; }       cps struct big gs(void) { ... }
   cps void use(int canary) {
     char c = gc(); int i = gi(); double d = gd(); struct big s = gs(); note(...); } */
#include "conv.h"

struct big {
  int a;
  double b;
  char c[5];
};

CPS_FRAME0(gc)
CPS_FRAME0(gi)
CPS_FRAME0(gd)
CPS_FRAME0(gs)
CPS_FRAME1(use, int, canary)
CPS_FRAME2(use_c, int, canary, char, c)
CPS_FRAME3(use_i, int, canary, char, c, int, i)
CPS_FRAME4(use_d, int, canary, char, c, int, i, double, d)
struct use_s_arglist {
  int canary;
  char c;
  int i;
  double d;
  struct big s ARGLIST_LAST;
} ARGLIST_ATTR;
extern struct tav_continuation *use_s(struct tav_continuation *tav_cont);
static inline struct tav_continuation *use_s_push(int canary, char c, int i, double d, struct big s,
                                                  struct tav_continuation *tav_cont_1) {
  struct use_s_arglist *tav_arglist1;
  tav_arglist1 = tav_alloc(&tav_cont_1, (int)sizeof(struct use_s_arglist));
  tav_arglist1->canary = canary;
  tav_arglist1->c = c;
  tav_arglist1->i = i;
  tav_arglist1->d = d;
  tav_arglist1->s = s;
  tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&use_s);
  return tav_cont_1;
}

/* Each value-returning function patches its answer before returning. */
#define RETURNING(f, T, value)                                                    \
  struct tav_continuation *f(struct tav_continuation *tav_cont) {                 \
    T patch1;                                                                     \
    tav_dealloc(tav_cont, (int)sizeof(struct f##_arglist));                       \
    patch1 = value;                                                               \
    tav_continuation_patch(tav_cont, sizeof(T), (void *)&patch1);                 \
    return tav_cont;                                                              \
  }
RETURNING(gc, char, 'q')
RETURNING(gi, int, 42)
RETURNING(gd, double, 2.5)
static struct big the_big(void) {
  struct big b = {7, -1.25, "abcd"};
  return b;
}
RETURNING(gs, struct big, the_big())

/* The slots to be patched start out holding junk that must be overwritten. */
static const struct big junk = {-9, 99.0, "zzzz"};

struct tav_continuation *use(struct tav_continuation *tav_cont) {
  int canary;
  struct use_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct use_arglist));
  canary = tav_args->canary;
  tav_cont = use_c_push(canary, '!', tav_cont);
  tav_cont = gc_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *use_c(struct tav_continuation *tav_cont) {
  int canary;
  char c;
  struct use_c_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct use_c_arglist));
  canary = tav_args->canary;
  c = tav_args->c;
  tav_cont = use_i_push(canary, c, -1, tav_cont);
  tav_cont = gi_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *use_i(struct tav_continuation *tav_cont) {
  int canary, i;
  char c;
  struct use_i_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct use_i_arglist));
  canary = tav_args->canary;
  c = tav_args->c;
  i = tav_args->i;
  tav_cont = use_d_push(canary, c, i, -1.0, tav_cont);
  tav_cont = gd_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *use_d(struct tav_continuation *tav_cont) {
  int canary, i;
  char c;
  double d;
  struct use_d_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct use_d_arglist));
  canary = tav_args->canary;
  c = tav_args->c;
  i = tav_args->i;
  d = tav_args->d;
  tav_cont = use_s_push(canary, c, i, d, junk, tav_cont);
  tav_cont = gs_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *use_s(struct tav_continuation *tav_cont) {
  int canary, i;
  char c;
  double d;
  struct big s;
  struct use_s_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct use_s_arglist));
  canary = tav_args->canary;
  c = tav_args->c;
  i = tav_args->i;
  d = tav_args->d;
  s = tav_args->s;
  note("%d %c %d %g {%d %g %s}", canary, c, i, d, s.a, s.b, s.c);
  return tav_cont;
}

int tav_main(void) {
  expect_log("1234 q 42 2.5 {7 -1.25 abcd}");
  SPAWN(k = use_push(1234, k));
  return 0;
}
