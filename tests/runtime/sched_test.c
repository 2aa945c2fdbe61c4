/* Scheduling: threads take turns in first-in first-out order, a spawn does
   not switch, and a deep recursion of cps calls runs on the growing stack.
   Every frame is 16-aligned, on the thread's first stack as on the buffers
   it grows and shrinks into.
   The program's main returns before any thread runs; its status is the
   run's once every thread has ended.
   Cases: fifo, spawn, deep, big, status. */
#include <stdint.h>

#include "conv.h"

#define CHECK_ALIGNED(frame) CHECK(((uintptr_t)(frame) & 15) == 0)

/* cps void worker(char name, int n) {
     for (int i = 0; i < n; i++) { note("%c%d", name, i); tav_yield(); } } */
CPS_FRAME2(worker, char, name, int, n)
CPS_FRAME3(worker_loop, char, name, int, n, int, i)

struct tav_continuation *worker(struct tav_continuation *tav_cont) {
  char name;
  int n;
  struct worker_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct worker_arglist));
  name = tav_args->name;
  n = tav_args->n;
  tav_cont = worker_loop_push(name, n, 0, tav_cont);
  return tav_cont;
}

struct tav_continuation *worker_loop(struct tav_continuation *tav_cont) {
  char name;
  int n, i;
  struct worker_loop_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct worker_loop_arglist));
  CHECK_ALIGNED(tav_args);
  name = tav_args->name;
  n = tav_args->n;
  i = tav_args->i;
  if (i >= n)
    return tav_cont;
  note("%c%d", name, i);
  tav_cont = worker_loop_push(name, n, i + 1, tav_cont);
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

/* cps void parent(void) {
     note("p0"); tav_spawn worker('c', 2); note("p1"); tav_yield(); note("p2"); } */
CPS_FRAME0(parent)
CPS_FRAME0(parent_after)

struct tav_continuation *parent(struct tav_continuation *tav_cont) {
  struct tav_continuation *tav_apply_later1;
  tav_dealloc(tav_cont, (int)sizeof(struct parent_arglist));
  note("p0");
  tav_apply_later1 = (struct tav_continuation *)0;
  tav_apply_later1 = worker_push('c', 2, tav_apply_later1);
  tav_prim_spawn(tav_apply_later1, tav_cont);
  note("p1");
  tav_cont = parent_after_push(tav_cont);
  tav_cont = tav_yield_push(tav_cont);
  return tav_cont;
}

struct tav_continuation *parent_after(struct tav_continuation *tav_cont) {
  tav_dealloc(tav_cont, (int)sizeof(struct parent_after_arglist));
  note("p2");
  return tav_cont;
}

/* cps int depth(int n) { if (n == 0) return 0; int r = depth(n - 1); return r + 1; }
   cps void root(int n) { int r = depth(n); note("%d", r); }
   With --etav the result goes through the caller's environment. */
#ifdef TAV_ETAV
struct depth_env {
  int r;
  int *tav_ret_addr;
};
CPS_FRAME2(depth, int *, tav_ret_addr, int, n)
CPS_FRAME1(depth_after, struct depth_env *, tav_env)

struct tav_continuation *depth(struct tav_continuation *tav_cont) {
  int *tav_ret_addr;
  int n;
  struct depth_env *tav_env;
  struct depth_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct depth_arglist));
  CHECK_ALIGNED(tav_args);
  tav_ret_addr = tav_args->tav_ret_addr;
  n = tav_args->n;
  if (n == 0) {
    if (tav_ret_addr != (int *)0)
      *tav_ret_addr = 0;
    return tav_cont;
  }
  tav_env = malloc(sizeof(struct depth_env));
  tav_env->tav_ret_addr = tav_ret_addr;
  tav_cont = depth_after_push(tav_env, tav_cont);
  tav_cont = depth_push(&tav_env->r, n - 1, tav_cont);
  return tav_cont;
}

struct tav_continuation *depth_after(struct tav_continuation *tav_cont) {
  struct depth_env *tav_env;
  struct depth_after_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct depth_after_arglist));
  CHECK_ALIGNED(tav_args);
  tav_env = tav_args->tav_env;
  if (tav_env->tav_ret_addr != (int *)0)
    *tav_env->tav_ret_addr = tav_env->r + 1;
  free(tav_env);
  return tav_cont;
}

CPS_FRAME1(root, int, n)
CPS_FRAME1(root_after, int *, r)

struct tav_continuation *root(struct tav_continuation *tav_cont) {
  int n;
  int *r = malloc(sizeof(int));
  struct root_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct root_arglist));
  n = tav_args->n;
  tav_cont = root_after_push(r, tav_cont);
  tav_cont = depth_push(r, n, tav_cont);
  return tav_cont;
}

struct tav_continuation *root_after(struct tav_continuation *tav_cont) {
  int *r;
  struct root_after_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct root_after_arglist));
  r = tav_args->r;
  note("%d", *r);
  free(r);
  return tav_cont;
}
#else
CPS_FRAME1(depth, int, n)
CPS_FRAME1(depth_after, int, r)

struct tav_continuation *depth(struct tav_continuation *tav_cont) {
  int n, r = 0, patch1;
  struct depth_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct depth_arglist));
  CHECK_ALIGNED(tav_args);
  n = tav_args->n;
  if (n == 0) {
    patch1 = 0;
    tav_continuation_patch(tav_cont, sizeof(int), (void *)&patch1);
    return tav_cont;
  }
  tav_cont = depth_after_push(r, tav_cont);
  tav_cont = depth_push(n - 1, tav_cont);
  return tav_cont;
}

struct tav_continuation *depth_after(struct tav_continuation *tav_cont) {
  int r, patch1;
  struct depth_after_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct depth_after_arglist));
  CHECK_ALIGNED(tav_args);
  r = tav_args->r;
  patch1 = r + 1;
  tav_continuation_patch(tav_cont, sizeof(int), (void *)&patch1);
  return tav_cont;
}

CPS_FRAME1(root, int, n)
CPS_FRAME1(root_after, int, r)

struct tav_continuation *root(struct tav_continuation *tav_cont) {
  int n, r = -1;
  struct root_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct root_arglist));
  n = tav_args->n;
  tav_cont = root_after_push(r, tav_cont);
  tav_cont = depth_push(n, tav_cont);
  return tav_cont;
}

struct tav_continuation *root_after(struct tav_continuation *tav_cont) {
  struct root_after_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct root_after_arglist));
  note("%d", tav_args->r);
  return tav_cont;
}
#endif

/* cps void takes_big(struct blob b) { note("big %d", sum(b) == expected); }
   The frame alone outgrows the thread's first stack, and popping it leaves
   the stack nearly empty: the frame must survive what the stack does then. */
struct blob {
  unsigned char bytes[20000];
};
static struct blob the_blob;
static unsigned blob_sum(const struct blob *b) {
  unsigned sum = 0;
  for (unsigned i = 0; i < sizeof b->bytes; i++)
    sum = sum * 31 + b->bytes[i];
  return sum;
}
CPS_FRAME1(takes_big, struct blob, b)

struct tav_continuation *takes_big(struct tav_continuation *tav_cont) {
  struct blob b;
  struct takes_big_arglist *tav_args;
  tav_args = tav_dealloc(tav_cont, (int)sizeof(struct takes_big_arglist));
  CHECK_ALIGNED(tav_args);
  b = tav_args->b;
  note("big %d", blob_sum(&b) == blob_sum(&the_blob));
  return tav_cont;
}

int tav_main(int argc, char **argv) {
  const char *which = argc > 1 ? argv[1] : "";
  if (!strcmp(which, "fifo")) {
    expect_log("a0 b0 c0 a1 b1 c1 a2 b2");
    SPAWN(k = worker_push('a', 3, k));
    SPAWN(k = worker_push('b', 3, k));
    SPAWN(k = worker_push('c', 2, k));
  } else if (!strcmp(which, "spawn")) {
    /* The spawned thread queues behind those already ready; the parent goes
       on until it yields. */
    expect_log("p0 p1 a0 c0 p2 a1 c1");
    SPAWN(k = parent_push(k));
    SPAWN(k = worker_push('a', 2, k));
  } else if (!strcmp(which, "deep")) {
    /* No primitive runs, so each thread recurses to its end in one turn. */
    expect_log("200000 7");
    SPAWN(k = root_push(200000, k));
    SPAWN(k = root_push(7, k));
  } else if (!strcmp(which, "big")) {
    expect_log("big 1");
    for (unsigned i = 0; i < sizeof the_blob.bytes; i++)
      the_blob.bytes[i] = (unsigned char)(i * 7 + 3);
    SPAWN(k = takes_big_push(the_blob, k));
  } else if (!strcmp(which, "status")) {
    expect_log("a0 b0 a1");
    SPAWN(k = worker_push('a', 2, k));
    SPAWN(k = worker_push('b', 1, k));
    return 5;
  } else {
    fprintf(stderr, "unknown case %s\n", which);
    return 2;
  }
  return 0;
}
