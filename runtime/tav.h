/* Run-time interface of threaded C programs.

   A program includes this header before it is preprocessed; zoply reads the
   declarations below by name and rewrites every cps function into steps of a
   continuation.  The header holds no system header: it is parsed by zoply's
   front end as well as by the C compiler.

   The first group is what the translated code calls; a program never calls it
   itself.  The cps primitives switch threads; everything else returns at once. */
#ifndef TAV_H
#define TAV_H

/* A thread, the type of its steps (tav_function), and the calls that reserve,
   fill and pop frames (tav_alloc, tav_continuation_push, tav_dealloc), inline. */
#include "tav_frames.h"

/* A condition variable; signals are not remembered when nobody waits. */
typedef struct tav_condvar tav_condvar;
/* A set of OS threads that runs threads; the default pool is the main OS
   thread. */
typedef struct tav_pool tav_pool;

/* Writes a returned value into the last argument of the frame on top. */
void tav_continuation_patch(struct tav_continuation *k, __SIZE_TYPE__ size, void *value);
/* Starts the thread k; context is the spawning thread, or null. */
void tav_prim_spawn(struct tav_continuation *k, struct tav_continuation *context);

extern tav_pool *tav_default_threadpool;

tav_condvar *tav_condvar_new(void);
/* Frees a condition variable nobody waits on (the rest go at exit). */
void tav_condvar_free(tav_condvar *c);
/* A pool of `threads` OS threads (at least one); stopped at exit. */
tav_pool *tav_pool_new(int threads);
/* Wakes the longest waiter of c, or every waiter, in the order they came. */
void tav_signal(tav_condvar *c);
void tav_broadcast(tav_condvar *c);

/* Lets every other ready thread run first. */
extern __attribute__((cps)) void tav_yield(void);
/* Waits for a signal on c. */
extern __attribute__((cps)) void tav_wait(tav_condvar *c);
/* Waits sec seconds and usec microseconds, or less when c (if not null) is
   signalled first: answers 1 after a signal, 0 when the time ran out.
   tav_sleep(s), tav_sleep(s, us) and tav_wait(c, s[, us]) are completed by
   the translation. */
extern __attribute__((cps)) int tav_sleep(int sec, int usec, tav_condvar *c);
/* Waits until fd has one of the poll events; answers the events that
   happened, or 0 when c (if not null) was signalled first. */
extern __attribute__((cps)) int tav_io_wait(int fd, int events, tav_condvar *c);
/* Moves the running thread to pool (the default pool when null) and answers
   the pool it ran on before.  tav_linked (p) S is written with it. */
extern __attribute__((cps)) tav_pool *tav_link(tav_pool *pool);

/* The running thread, as an identity; call it from cps functions only. */
struct tav_continuation *tav_self(void) __attribute__((tav_need_cont));

/* The run-time library owns main: it runs the program's main, then every
   thread to its end. */
#define main tav_main

#endif
