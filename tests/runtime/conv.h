/* What a translated program holds of the run-time library, written by hand
   in the shapes the cps conversion emits: the core calls, the converted
   declarations of the primitives with their frames and push functions, and
   macros that write the frame and push function of a test's own cps
   function.  Build with TAV_PACKED / TAV_ETAV to match the library variant.

   Nothing here comes from the library's sources: a frame laid out
   differently from the library's own makes tav_dealloc or a patch fail. */
#ifndef RT_CONV_H
#define RT_CONV_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef TAV_PACKED
#define ARGLIST_ATTR __attribute__((packed))
#define ARGLIST_LAST
#else
#define ARGLIST_ATTR
#define ARGLIST_LAST __attribute__((aligned(16)))
#endif

struct tav_continuation;
typedef struct tav_continuation *tav_function(struct tav_continuation *);
typedef struct tav_condvar tav_condvar;
typedef struct tav_pool tav_pool;

void *tav_alloc(struct tav_continuation **k, int size);
void *tav_dealloc(struct tav_continuation *k, int size);
struct tav_continuation *tav_continuation_push(struct tav_continuation *k, tav_function *f);
void tav_continuation_patch(struct tav_continuation *k, __SIZE_TYPE__ size, void *value);
void tav_prim_spawn(struct tav_continuation *k, struct tav_continuation *context);
extern tav_pool *tav_default_threadpool;
tav_condvar *tav_condvar_new(void);
void tav_condvar_free(tav_condvar *c);
tav_pool *tav_pool_new(int threads);
void tav_signal(tav_condvar *c);
void tav_broadcast(tav_condvar *c);
struct tav_continuation *tav_self(struct tav_continuation *c);

/* The frame struct, the converted declaration and the push function of a cps
   function f, as the conversion writes them for f's declaration. */
#define CPS_FRAME0(f)                                                                   \
  struct f##_arglist {                                                                  \
  } ARGLIST_ATTR;                                                                       \
  extern struct tav_continuation *f(struct tav_continuation *tav_cont);                 \
  static inline struct tav_continuation *f##_push(struct tav_continuation *tav_cont_1) { \
    tav_alloc(&tav_cont_1, (int)sizeof(struct f##_arglist));                            \
    tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&f);                 \
    return tav_cont_1;                                                                  \
  }
#define CPS_FRAME1(f, T1, a1)                                                     \
  struct f##_arglist {                                                            \
    T1 a1 ARGLIST_LAST;                                                           \
  } ARGLIST_ATTR;                                                                 \
  extern struct tav_continuation *f(struct tav_continuation *tav_cont);           \
  static inline struct tav_continuation *f##_push(T1 a1, struct tav_continuation *tav_cont_1) { \
    struct f##_arglist *tav_arglist1;                                             \
    tav_arglist1 = tav_alloc(&tav_cont_1, (int)sizeof(struct f##_arglist));       \
    tav_arglist1->a1 = a1;                                                        \
    tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&f);           \
    return tav_cont_1;                                                            \
  }
#define CPS_FRAME2(f, T1, a1, T2, a2)                                             \
  struct f##_arglist {                                                            \
    T1 a1;                                                                        \
    T2 a2 ARGLIST_LAST;                                                           \
  } ARGLIST_ATTR;                                                                 \
  extern struct tav_continuation *f(struct tav_continuation *tav_cont);           \
  static inline struct tav_continuation *f##_push(T1 a1, T2 a2, struct tav_continuation *tav_cont_1) { \
    struct f##_arglist *tav_arglist1;                                             \
    tav_arglist1 = tav_alloc(&tav_cont_1, (int)sizeof(struct f##_arglist));       \
    tav_arglist1->a1 = a1;                                                        \
    tav_arglist1->a2 = a2;                                                        \
    tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&f);           \
    return tav_cont_1;                                                            \
  }
#define CPS_FRAME3(f, T1, a1, T2, a2, T3, a3)                                     \
  struct f##_arglist {                                                            \
    T1 a1;                                                                        \
    T2 a2;                                                                        \
    T3 a3 ARGLIST_LAST;                                                           \
  } ARGLIST_ATTR;                                                                 \
  extern struct tav_continuation *f(struct tav_continuation *tav_cont);           \
  static inline struct tav_continuation *f##_push(T1 a1, T2 a2, T3 a3, struct tav_continuation *tav_cont_1) { \
    struct f##_arglist *tav_arglist1;                                             \
    tav_arglist1 = tav_alloc(&tav_cont_1, (int)sizeof(struct f##_arglist));       \
    tav_arglist1->a1 = a1;                                                        \
    tav_arglist1->a2 = a2;                                                        \
    tav_arglist1->a3 = a3;                                                        \
    tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&f);           \
    return tav_cont_1;                                                            \
  }
#define CPS_FRAME4(f, T1, a1, T2, a2, T3, a3, T4, a4)                             \
  struct f##_arglist {                                                            \
    T1 a1;                                                                        \
    T2 a2;                                                                        \
    T3 a3;                                                                        \
    T4 a4 ARGLIST_LAST;                                                           \
  } ARGLIST_ATTR;                                                                 \
  extern struct tav_continuation *f(struct tav_continuation *tav_cont);           \
  static inline struct tav_continuation *f##_push(T1 a1, T2 a2, T3 a3, T4 a4, struct tav_continuation *tav_cont_1) { \
    struct f##_arglist *tav_arglist1;                                             \
    tav_arglist1 = tav_alloc(&tav_cont_1, (int)sizeof(struct f##_arglist));       \
    tav_arglist1->a1 = a1;                                                        \
    tav_arglist1->a2 = a2;                                                        \
    tav_arglist1->a3 = a3;                                                        \
    tav_arglist1->a4 = a4;                                                        \
    tav_cont_1 = tav_continuation_push(tav_cont_1, (tav_function *)&f);           \
    return tav_cont_1;                                                            \
  }

/* The primitives of tav.h after the conversion.  With --etav a primitive
   that answers a value takes the address of the answer first. */
CPS_FRAME0(tav_yield)
CPS_FRAME1(tav_wait, tav_condvar *, c)
#ifdef TAV_ETAV
CPS_FRAME4(tav_sleep, int *, tav_ret_addr, int, sec, int, usec, tav_condvar *, c)
CPS_FRAME4(tav_io_wait, int *, tav_ret_addr, int, fd, int, events, tav_condvar *, c)
CPS_FRAME2(tav_link, tav_pool **, tav_ret_addr, tav_pool *, pool)
#else
CPS_FRAME3(tav_sleep, int, sec, int, usec, tav_condvar *, c)
CPS_FRAME3(tav_io_wait, int, fd, int, events, tav_condvar *, c)
CPS_FRAME1(tav_link, tav_pool *, pool)
#endif

/* The answer of a value-returning cps call reaches the step after it as that
   step's last argument, patched in by the callee; with --etav the call gets
   the address of a cell (the caller's environment) and the step the cell.
   ANSWER_ARG(a) is the leading argument of the call under --etav. */
#ifdef TAV_ETAV
#define ANSWER(T) T *
#define ANSWER_NEW(T) ((T *)calloc(1, sizeof(T)))
#define ANSWER_ARG(a) a,
#define ANSWER_TAKE(T, a) answer_take_##T(a)
#define ANSWER_TAKER(T)                                                           \
  static T answer_take_##T(T *a) __attribute__((unused));                         \
  static T answer_take_##T(T *a) {                                                \
    T v = *a;                                                                     \
    free(a);                                                                      \
    return v;                                                                     \
  }
#else
#define ANSWER(T) T
#define ANSWER_NEW(T) ((T)0)
#define ANSWER_ARG(a)
#define ANSWER_TAKE(T, a) (a)
#define ANSWER_TAKER(T)
#endif
typedef tav_pool *pool_ptr;
ANSWER_TAKER(int)
ANSWER_TAKER(pool_ptr)

/* A spawn statement outside cps functions, as converted:
   SPAWN(k = f_push(args, k)). */
#define SPAWN(pushes)                                                             \
  do {                                                                            \
    struct tav_continuation *k = (struct tav_continuation *)0;                    \
    pushes;                                                                       \
    tav_prim_spawn(k, (struct tav_continuation *)(void *)0);                      \
  } while (0)

/* Tests log what their threads do and compare the whole log at exit, once
   every thread has run. */
static char rt_log[1 << 16];
static const char *rt_expected;

static void note(const char *fmt, ...) __attribute__((format(printf, 1, 2), unused));
static void note(const char *fmt, ...) {
  size_t n = strlen(rt_log);
  va_list ap;
  if (n && n < sizeof rt_log - 1)
    rt_log[n++] = ' ';
  va_start(ap, fmt);
  vsnprintf(rt_log + n, sizeof rt_log - n, fmt, ap);
  va_end(ap);
}

static void rt_check_log(void) {
  if (strcmp(rt_log, rt_expected) != 0) {
    fprintf(stderr, "log:      %s\nexpected: %s\n", rt_log, rt_expected);
    fflush(stderr);
    _exit(1);
  }
}

static void expect_log(const char *expected) __attribute__((unused));
static void expect_log(const char *expected) {
  rt_expected = expected;
  atexit(rt_check_log);
}

#define CHECK(cond)                                                               \
  do {                                                                            \
    if (!(cond)) {                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
      _exit(1);                                                                   \
    }                                                                             \
  } while (0)

#endif
