/* The run-time library of translated programs: continuations, the scheduler
   and the blocking primitives.

   This file does not include tav.h.  The translation turns every cps function
   of a program into a function of one continuation whose arguments travel in
   a frame struct; the primitives below are written in that converted form,
   with frame structs laid out exactly as the translation lays out the frames
   of the primitives' declarations in tav.h.  Build with TAV_PACKED for
   programs translated with --packed, and with TAV_ETAV for --etav (value
   results then go through a leading result address instead of a patch).

   A thread's block and its stack of frames are laid out in tav_frames.h,
   which translated programs include too: the common cases of reserving,
   filling and popping a frame run inline there, and the rest comes here. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifdef TAV_PACKED
#define TAV_ARGLIST __attribute__((packed))
#define TAV_LAST
#else
#define TAV_ARGLIST
#define TAV_LAST __attribute__((aligned(16)))
#endif

/* The library's own names for the inline roads. */
#define TAV_FAST(name) name##_fast
#include "tav_frames.h"

/* Status of a run that ended with threads blocked forever. */
#define TAV_DEADLOCK_STATUS 3
/* Stacks of more bytes than this shrink when they are mostly free. */
#define TAV_SHRINK_FROM 4096

typedef struct tav_condvar tav_condvar;
typedef struct tav_pool tav_pool;

/* What a parked thread waits for besides a condition variable (k->wait). */
enum { WAIT_NONE, WAIT_TIMER, WAIT_IO, WAIT_IO_PENDING, WAIT_IO_WOKEN };

_Static_assert(TAV_BLOCK - TAV_HEADER >= sizeof(struct tav_moved_stack),
               "the block's stack room holds the bounds of a moved stack");
#define TAV_TAIL ((int)sizeof(struct tav_frame_tail))

struct tav_condvar {
  struct tav_continuation *head, *tail;
  struct tav_condvar *older, *newer; /* every live condition variable */
};

struct tav_pool {
  struct tav_continuation *head, *tail;
  long queued;
  int nthreads;
  int stop;
  pthread_t *threads;
  pthread_cond_t work;
  struct tav_pool *next_pool;
};

static void fatal(const char *fmt, ...) __attribute__((noreturn, format(printf, 1, 2)));

#include <stdarg.h>
static void fatal(const char *fmt, ...) {
  va_list ap;
  fputs("tav: ", stderr);
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
  abort();
}

static void *alloc16(size_t n) {
  void *p = NULL;
  /* malloc's blocks are aligned enough on the usual targets, and it is
     cheaper than posix_memalign. */
  if (_Alignof(max_align_t) >= TAV_ALIGN)
    p = malloc(n);
  else if (posix_memalign(&p, TAV_ALIGN, n) != 0)
    p = NULL;
  if (!p)
    fatal("out of memory (%lu bytes)", (unsigned long)n);
  return p;
}

/* ---------------------------------------------------------------------------
   Global state.  With OS-thread pools every shared structure is guarded by
   one lock; a program without pools never takes it. */

static struct tav_pool default_pool;
tav_pool *tav_default_threadpool = &default_pool;

static pthread_mutex_t big_lock = PTHREAD_MUTEX_INITIALIZER;
static int threaded;            /* a pool of OS threads exists */
static __thread int on_worker;  /* this OS thread is a pool worker */
static int main_sleeping;       /* the main OS thread waits in poll */
static int main_polling;        /* ... and the poll set must not change */
static int wake_pipe[2] = {-1, -1};

static long live;             /* threads started and not finished */
static long busy_elsewhere;   /* threads queued or running in OS-thread pools */
static struct tav_pool *pools;
static struct tav_condvar *condvars;

#define LOCK() do { if (threaded) pthread_mutex_lock(&big_lock); } while (0)
#define UNLOCK() do { if (threaded) pthread_mutex_unlock(&big_lock); } while (0)

static void notify_main(void) {
  if (main_sleeping && on_worker) {
    char b = 0;
    main_sleeping = 0;
    while (write(wake_pipe[1], &b, 1) < 0 && errno == EINTR) {}
  }
}

/* ---------------------------------------------------------------------------
   Continuations */

static char *block_stack(struct tav_continuation *k) {
  return (char *)k + TAV_HEADER;
}

static struct tav_moved_stack *moved_stack(struct tav_continuation *k) {
  return (struct tav_moved_stack *)block_stack(k);
}

static char *stack_base(struct tav_continuation *k) {
  return k->moved ? moved_stack(k)->base : block_stack(k);
}

static char *stack_end(struct tav_continuation *k) {
  return k->moved ? moved_stack(k)->end : (char *)k + TAV_BLOCK;
}

/* The tail below a stack's first frame names a function, never null, so
   that a push onto an empty stack fails like a push without a reserved
   frame: below the block's stack it is the header's pool, below a stack
   that moved out the function that ends the thread, which the trampoline
   then runs as the thread's last step. */
_Static_assert(offsetof(struct tav_continuation, pool) ==
                   TAV_HEADER - TAV_TAIL + offsetof(struct tav_frame_tail, fn),
               "the header's pool lies where a tail below the block's stack names its function");

static struct tav_continuation *end_thread(struct tav_continuation *k);

/* Thread blocks.  Spawning and ending threads is a threaded program's
   commonest allocation, so blocks are carved from slabs and reused through
   a free list instead of going through malloc one by one: the memory of the
   most threads alive at once stays with the library until none is alive
   (then every slab but the newest goes back).  Under the address sanitizer
   each block is malloc's, where the sanitizer watches it. */
#define TAV_SLAB_BLOCKS 512

#ifdef __SANITIZE_ADDRESS__
static void *block_new(void) {
  return alloc16(TAV_BLOCK);
}

static void block_free(void *b) {
  free(b);
}
#else
struct slab {
  struct slab *older;
} __attribute__((aligned(TAV_ALIGN)));

struct free_block {
  struct free_block *next;
};

static struct slab *slabs;               /* newest first */
static char *fresh, *fresh_end;          /* never used blocks of the newest slab */
static struct free_block *free_blocks;
static long blocks_used;

static void *block_new(void) {
  void *b;
  LOCK();
  if (free_blocks) {
    b = free_blocks;
    free_blocks = free_blocks->next;
  } else {
    if (fresh == fresh_end) {
      struct slab *s = alloc16(sizeof(struct slab) + (size_t)TAV_SLAB_BLOCKS * TAV_BLOCK);
      s->older = slabs;
      slabs = s;
      fresh = (char *)(s + 1);
      fresh_end = fresh + (size_t)TAV_SLAB_BLOCKS * TAV_BLOCK;
    }
    b = fresh;
    fresh += TAV_BLOCK;
  }
  blocks_used++;
  UNLOCK();
  return b;
}

/* Lock held. */
static void release_slabs(struct slab *s) {
  while (s) {
    struct slab *older = s->older;
    free(s);
    s = older;
  }
}

static void block_free(void *b) {
  LOCK();
  struct free_block *f = b;
  f->next = free_blocks;
  free_blocks = f;
  if (--blocks_used == 0 && slabs->older) {
    release_slabs(slabs->older);
    slabs->older = NULL;
    free_blocks = NULL;
    fresh = (char *)(slabs + 1);
  }
  UNLOCK();
}
#endif

struct tav_continuation *tav_thread_new(void) {
  struct tav_continuation *k = block_new();
  memset(k, 0, sizeof *k);
  k->top = block_stack(k);
  k->pool = &default_pool;
  k->slot = -1;
  return k;
}

static void free_continuation(struct tav_continuation *k) {
  if (k->moved)
    free(moved_stack(k)->base - TAV_TAIL);
  block_free(k);
}

/* The stack moves to a buffer of cap bytes, keeping its first keep bytes;
   the buffer starts with the tail that lies below the stack. */
static void move_stack(struct tav_continuation *k, size_t cap, size_t keep) {
  char *base = stack_base(k);
  size_t used = (size_t)(k->top - base);
  char *floor = alloc16(TAV_TAIL + cap);
  struct tav_frame_tail *t = (struct tav_frame_tail *)floor;
  t->fn = end_thread;
  t->size = -1;
  char *nb = floor + TAV_TAIL;
  memcpy(nb, base, keep);
  if (k->moved)
    free(base - TAV_TAIL);
  k->moved = 1;
  moved_stack(k)->base = nb;
  moved_stack(k)->end = nb + cap;
  k->top = nb + used;
}

static void grow(struct tav_continuation *k, size_t need) {
  char *base = stack_base(k);
  size_t used = (size_t)(k->top - base);
  size_t cap = (size_t)(stack_end(k) - base) * 2;
  while (cap < used + need)
    cap *= 2;
  move_stack(k, cap, used);
}

static struct tav_frame_tail *top_tail(struct tav_continuation *k) {
  return (struct tav_frame_tail *)(k->top - TAV_TAIL);
}

char *tav_reserve(struct tav_continuation *k, int size) {
  if (size < 0)
    fatal("tav_alloc: frame of %d bytes", size);
  size_t need = TAV_ROUND(size) + TAV_TAIL;
  if ((size_t)(stack_end(k) - k->top) < need)
    grow(k, need);
  return k->top;
}

void *tav_alloc(struct tav_continuation **kp, int size) {
  return tav_alloc_fast(kp, size);
}

struct tav_continuation *tav_continuation_push_slow(struct tav_continuation *k, tav_function *f) {
  if (!k || k->top == stack_base(k) || top_tail(k)->fn)
    fatal("tav_continuation_push: no frame was reserved for the function");
  top_tail(k)->fn = f;
  return k;
}

struct tav_continuation *tav_continuation_push(struct tav_continuation *k, tav_function *f) {
  return tav_continuation_push_fast(k, f);
}

/* A stack that a deep recursion grew gives memory back once it is used to
   an eighth, keeping the popped frame, which its function is about to read
   (the caller makes sure both fit in a quarter). */
static char *shrink(struct tav_continuation *k, size_t popped) {
  char *base = stack_base(k);
  move_stack(k, (size_t)(stack_end(k) - base) / 4, (size_t)(k->top - base) + popped);
  return k->top;
}

void *tav_dealloc_slow(struct tav_continuation *k, int size) {
  if (!k || k->top == stack_base(k))
    fatal("tav_dealloc: the continuation is empty");
  struct tav_frame_tail *t = top_tail(k);
  if (t->size != size)
    fatal("tav_dealloc: popping a frame of %d bytes, but %d bytes were pushed "
          "(the frame layouts of the program and of the run-time library differ)",
          size, t->size);
  size_t popped = TAV_ROUND(t->size) + TAV_TAIL;
  k->top = (char *)t - TAV_ROUND(t->size);
  if (!k->moved)
    return k->top;
  char *base = moved_stack(k)->base;
  size_t cap = (size_t)(moved_stack(k)->end - base);
  if (cap > TAV_SHRINK_FROM && (size_t)(k->top - base) + popped < cap / 8)
    return shrink(k, popped);
  return k->top;
}

void *tav_dealloc(struct tav_continuation *k, int size) {
  return tav_dealloc_fast(k, size);
}

void tav_continuation_patch(struct tav_continuation *k, size_t size, void *value) {
  /* The thread's first function returned a value nobody waits for. */
  if (k->top == stack_base(k))
    return;
  struct tav_frame_tail *t = top_tail(k);
#ifdef TAV_PACKED
  long off = (long)t->size - (long)size;
#else
  long off = (long)t->size - (long)TAV_ROUND(size);
#endif
  if (off < 0)
    fatal("tav_continuation_patch: a value of %lu bytes does not fit the frame of %d bytes",
          (unsigned long)size, t->size);
  memcpy((char *)t - TAV_ROUND(t->size) + off, value, size);
}

struct tav_continuation *tav_self(struct tav_continuation *c) {
  return c;
}

/* ---------------------------------------------------------------------------
   Run queues */

static void enqueue(struct tav_pool *p, struct tav_continuation *k) {
  k->next = NULL;
  if (p->tail)
    p->tail->next = k;
  else
    p->head = k;
  p->tail = k;
  p->queued++;
}

static struct tav_continuation *dequeue(struct tav_pool *p) {
  struct tav_continuation *k = p->head;
  if (k) {
    p->head = k->next;
    if (!p->head)
      p->tail = NULL;
    p->queued--;
  }
  return k;
}

/* Lock held.  Puts k at the end of the run queue of its pool. */
static void make_ready(struct tav_continuation *k) {
  struct tav_pool *p = k->pool;
  enqueue(p, k);
  if (p == &default_pool) {
    notify_main();
  } else {
    busy_elsewhere++;
    pthread_cond_signal(&p->work);
  }
}

void tav_prim_spawn(struct tav_continuation *k, struct tav_continuation *context) {
  (void)context; /* new threads always start on the default pool */
  if (!k)
    return;
  k->pool = &default_pool;
  LOCK();
  live++;
  make_ready(k);
  UNLOCK();
}

/* ---------------------------------------------------------------------------
   Condition variables */

tav_condvar *tav_condvar_new(void) {
  struct tav_condvar *c = calloc(1, sizeof *c);
  if (!c)
    fatal("out of memory");
  LOCK();
  c->older = condvars;
  if (condvars)
    condvars->newer = c;
  condvars = c;
  UNLOCK();
  return c;
}

void tav_condvar_free(tav_condvar *c) {
  if (!c)
    return;
  LOCK();
  if (c->head)
    fatal("tav_condvar_free: threads still wait on the condition variable");
  if (c->newer)
    c->newer->older = c->older;
  else
    condvars = c->older;
  if (c->older)
    c->older->newer = c->newer;
  UNLOCK();
  free(c);
}

static void cv_add(struct tav_condvar *c, struct tav_continuation *k) {
  k->cv = c;
  k->next = NULL;
  k->prev = c->tail;
  if (c->tail)
    c->tail->next = k;
  else
    c->head = k;
  c->tail = k;
}

static void cv_remove(struct tav_continuation *k) {
  struct tav_condvar *c = k->cv;
  if (k->prev)
    k->prev->next = k->next;
  else
    c->head = k->next;
  if (k->next)
    k->next->prev = k->prev;
  else
    c->tail = k->prev;
  k->cv = NULL;
  k->next = k->prev = NULL;
}

/* ---------------------------------------------------------------------------
   Timers: a binary heap of deadlines, ties broken by arrival. */

struct timer {
  uint64_t deadline, seq;
  struct tav_continuation *k;
};
static struct timer *heap;
static int nheap, capheap;
static uint64_t timer_seq;

static uint64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static int timer_before(const struct timer *a, const struct timer *b) {
  return a->deadline < b->deadline || (a->deadline == b->deadline && a->seq < b->seq);
}

static void heap_set(int i, struct timer t) {
  heap[i] = t;
  t.k->slot = i;
}

static void heap_sift(int i) {
  struct timer t = heap[i];
  while (i > 0 && timer_before(&t, &heap[(i - 1) / 2])) {
    heap_set(i, heap[(i - 1) / 2]);
    i = (i - 1) / 2;
  }
  for (;;) {
    int c = 2 * i + 1;
    if (c >= nheap)
      break;
    if (c + 1 < nheap && timer_before(&heap[c + 1], &heap[c]))
      c++;
    if (!timer_before(&heap[c], &t))
      break;
    heap_set(i, heap[c]);
    i = c;
  }
  heap_set(i, t);
}

static void timer_add(struct tav_continuation *k, uint64_t deadline) {
  if (nheap == capheap) {
    capheap = capheap ? 2 * capheap : 64;
    heap = realloc(heap, (size_t)capheap * sizeof *heap);
    if (!heap)
      fatal("out of memory");
  }
  struct timer t = {deadline, timer_seq++, k};
  k->wait = WAIT_TIMER;
  heap_set(nheap++, t);
  heap_sift(nheap - 1);
}

static void timer_remove(struct tav_continuation *k) {
  int i = k->slot;
  nheap--;
  if (i != nheap) {
    heap_set(i, heap[nheap]);
    heap_sift(i);
  }
  k->slot = -1;
}

/* ---------------------------------------------------------------------------
   The poll set.  Entry 0 is the wake pipe of the main OS thread (fd -1, so
   ignored, while there are no OS-thread pools). */

static struct pollfd *pfds;
static struct tav_continuation **pks;
static int npfd, cappfd;
static struct tav_continuation **pending_io; /* registered while main polls */
static int npending, cappending;

static void pollset_init(void) {
  if (cappfd)
    return;
  cappfd = 16;
  pfds = malloc((size_t)cappfd * sizeof *pfds);
  pks = malloc((size_t)cappfd * sizeof *pks);
  if (!pfds || !pks)
    fatal("out of memory");
  pfds[0].fd = wake_pipe[0];
  pfds[0].events = POLLIN;
  pks[0] = NULL;
  npfd = 1;
}

/* What a parked thread still has to get travels in its stack, just above
   its top frame, rather than in every thread's header: for an io wait, fd
   and events until it enters the poll set, or the answer of a wake that the
   main OS thread has yet to finish; with result addresses, where the
   primitive it parked in stores its answer. */
struct parked {
  int fd, events;
#ifdef TAV_ETAV
  int *ret_addr;
#endif
};

/* May move the stack: the frame the primitive popped is read before. */
static struct parked *parked(struct tav_continuation *k) {
  if ((size_t)(stack_end(k) - k->top) < sizeof(struct parked))
    grow(k, sizeof(struct parked));
  return (struct parked *)k->top;
}

static void io_insert(struct tav_continuation *k, int fd, int events) {
  pollset_init();
  if (npfd == cappfd) {
    cappfd *= 2;
    pfds = realloc(pfds, (size_t)cappfd * sizeof *pfds);
    pks = realloc(pks, (size_t)cappfd * sizeof *pks);
    if (!pfds || !pks)
      fatal("out of memory");
  }
  pfds[npfd].fd = fd;
  pfds[npfd].events = (short)events;
  pfds[npfd].revents = 0;
  pks[npfd] = k;
  k->slot = npfd++;
  k->wait = WAIT_IO;
}

static void io_remove(struct tav_continuation *k) {
  int i = k->slot;
  npfd--;
  if (i != npfd) {
    pfds[i] = pfds[npfd];
    pks[i] = pks[npfd];
    pks[i]->slot = i;
  }
  k->slot = -1;
}

static void io_add(struct tav_continuation *k, int fd, int events) {
  if (!main_polling) {
    io_insert(k, fd, events);
    return;
  }
  if (npending == cappending) {
    cappending = cappending ? 2 * cappending : 16;
    pending_io = realloc(pending_io, (size_t)cappending * sizeof *pending_io);
    if (!pending_io)
      fatal("out of memory");
  }
  struct parked *r = parked(k);
  r->fd = fd;
  r->events = events;
  pending_io[npending] = k;
  k->slot = npending++;
  k->wait = WAIT_IO_PENDING;
  notify_main();
}

static void pending_remove(struct tav_continuation *k) {
  int i = k->slot;
  npending--;
  if (i != npending) {
    pending_io[i] = pending_io[npending];
    pending_io[i]->slot = i;
  }
  k->slot = -1;
}

/* ---------------------------------------------------------------------------
   Waking.  Lock held.  A thread waits for at most one condition variable and
   one timer or fd; the first of them to fire removes it from all, so a wait
   wakes exactly once. */

static void deliver(struct tav_continuation *k, int value) {
  if (!k->wants_value)
    return;
#ifdef TAV_ETAV
  int *ret_addr = parked(k)->ret_addr;
  if (ret_addr)
    *ret_addr = value;
#else
  tav_continuation_patch(k, sizeof value, &value);
#endif
}

static void wake(struct tav_continuation *k, int value) {
  if (k->cv)
    cv_remove(k);
  switch (k->wait) {
  case WAIT_TIMER:
    timer_remove(k);
    break;
  case WAIT_IO:
    if (main_polling) {
      /* The poll set is in use: the main OS thread finishes the wake. */
      k->wait = WAIT_IO_WOKEN;
      parked(k)->events = value;
      notify_main();
      return;
    }
    io_remove(k);
    break;
  case WAIT_IO_PENDING:
    pending_remove(k);
    break;
  case WAIT_IO_WOKEN:
    return;
  }
  k->wait = WAIT_NONE;
  deliver(k, value);
  make_ready(k);
}

/* A signal answers 1 to a timed wait and 0 (no event) to an io wait. */
static void wake_signalled(struct tav_continuation *k) {
  wake(k, k->wait == WAIT_TIMER);
}

void tav_signal(tav_condvar *c) {
  LOCK();
  if (c && c->head)
    wake_signalled(c->head);
  UNLOCK();
}

void tav_broadcast(tav_condvar *c) {
  LOCK();
  while (c && c->head)
    wake_signalled(c->head);
  UNLOCK();
}

/* Main OS thread, lock held, poll set not in use. */
static void expire_timers(void) {
  if (!nheap)
    return;
  uint64_t now = now_ns();
  while (nheap && heap[0].deadline <= now)
    wake(heap[0].k, 0);
}

static void io_ready(void) {
  int i = 1;
  while (i < npfd) {
    struct tav_continuation *k = pks[i];
    if (k->wait == WAIT_IO_WOKEN) {
      io_remove(k);
      k->wait = WAIT_NONE;
      deliver(k, parked(k)->events);
      make_ready(k);
    } else if (pfds[i].revents) {
      wake(k, pfds[i].revents);
    } else {
      i++;
    }
  }
  while (npending) {
    struct tav_continuation *k = pending_io[0];
    struct parked *r = (struct parked *)k->top;
    pending_remove(k);
    io_insert(k, r->fd, r->events);
  }
}

static void poll_set(int timeout_ms) {
  int n = poll(pfds, (nfds_t)npfd, timeout_ms);
  if (n < 0) {
    if (errno == EINTR)
      return;
    fatal("poll failed: %s", strerror(errno));
  }
  if (pfds[0].revents) {
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {}
    pfds[0].revents = 0;
  }
}

/* ---------------------------------------------------------------------------
   Handing over */

/* Threads the main OS thread has yet to run in its current pass (see
   run_default_pool). */
static long pass_left;

/* The thread to run next once the running one parked or ended: the head of
   the default pool's queue while the main OS thread's pass has threads left,
   which is the one the scheduler would dequeue, so the step that parked
   answers it to the trampoline instead of returning to the scheduler.  When
   the pass is over and no fd or timer is waited for, the scheduler would
   start the next pass at once with nothing to do in between: it starts
   here.  Null otherwise, and always once pools exist (the scheduler then
   decides under the lock). */
static inline struct tav_continuation *next_in_pass(void) {
  if (threaded)
    return NULL;
  if (pass_left <= 0) {
    if (npfd > 1 || nheap)
      return NULL;
    pass_left = default_pool.queued;
    if (pass_left <= 0)
      return NULL;
  }
  pass_left--;
  return dequeue(&default_pool);
}

/* The last step of every thread: frees it and answers the thread to run
   next. */
static struct tav_continuation *end_thread(struct tav_continuation *k) {
  free_continuation(k);
  LOCK();
  live--;
  UNLOCK();
  return next_in_pass();
}

/* ---------------------------------------------------------------------------
   The cps primitives, in converted form. */

struct tav_yield_arglist {
} TAV_ARGLIST;

struct tav_continuation *tav_yield(struct tav_continuation *tav_cont) {
  tav_dealloc_fast(tav_cont, (int)sizeof(struct tav_yield_arglist));
  if (!threaded) {
    /* Only the main OS thread runs threads, all on the default pool.  With
       another thread ready, this is the enqueue and next_in_pass below, the
       queue's length unchanged (a new pass counts this thread too). */
    struct tav_pool *p = &default_pool;
    struct tav_continuation *h = p->head;
    int next_pass = pass_left <= 0 && npfd <= 1 && !nheap;
    if (h && (pass_left > 0 || next_pass)) {
      if (next_pass)
        pass_left = p->queued + 1;
      pass_left--;
      tav_cont->next = NULL;
      p->tail->next = tav_cont;
      p->tail = tav_cont;
      p->head = h->next;
      return h;
    }
    enqueue(p, tav_cont);
    return next_in_pass();
  }
  LOCK();
  make_ready(tav_cont);
  UNLOCK();
  return NULL;
}

struct tav_wait_arglist {
  tav_condvar *c TAV_LAST;
} TAV_ARGLIST;

struct tav_continuation *tav_wait(struct tav_continuation *tav_cont) {
  struct tav_wait_arglist *tav_args = tav_dealloc_fast(tav_cont, (int)sizeof(struct tav_wait_arglist));
  tav_condvar *c = tav_args->c;
  LOCK();
  tav_cont->wants_value = 0;
  if (c)
    cv_add(c, tav_cont);
  else
    make_ready(tav_cont);
  UNLOCK();
  return next_in_pass();
}

struct tav_sleep_arglist {
#ifdef TAV_ETAV
  int *tav_ret_addr;
#endif
  int sec;
  int usec;
  tav_condvar *c TAV_LAST;
} TAV_ARGLIST;

struct tav_continuation *tav_sleep(struct tav_continuation *tav_cont) {
  struct tav_sleep_arglist *tav_args = tav_dealloc_fast(tav_cont, (int)sizeof(struct tav_sleep_arglist));
  int64_t ns = (int64_t)tav_args->sec * 1000000000 + (int64_t)tav_args->usec * 1000;
  tav_condvar *c = tav_args->c;
#ifdef TAV_ETAV
  int *ret_addr = tav_args->tav_ret_addr;
  parked(tav_cont)->ret_addr = ret_addr;
#endif
  uint64_t now = now_ns();
  LOCK();
  tav_cont->wants_value = 1;
  timer_add(tav_cont, ns > 0 ? now + (uint64_t)ns : now);
  if (c)
    cv_add(c, tav_cont);
  notify_main();
  UNLOCK();
  return next_in_pass();
}

struct tav_io_wait_arglist {
#ifdef TAV_ETAV
  int *tav_ret_addr;
#endif
  int fd;
  int events;
  tav_condvar *c TAV_LAST;
} TAV_ARGLIST;

struct tav_continuation *tav_io_wait(struct tav_continuation *tav_cont) {
  struct tav_io_wait_arglist *tav_args = tav_dealloc_fast(tav_cont, (int)sizeof(struct tav_io_wait_arglist));
  int fd = tav_args->fd, events = tav_args->events;
  tav_condvar *c = tav_args->c;
#ifdef TAV_ETAV
  int *ret_addr = tav_args->tav_ret_addr;
  parked(tav_cont)->ret_addr = ret_addr;
#endif
  LOCK();
  tav_cont->wants_value = 1;
  io_add(tav_cont, fd, events);
  if (c)
    cv_add(c, tav_cont);
  UNLOCK();
  return next_in_pass();
}

struct tav_link_arglist {
#ifdef TAV_ETAV
  tav_pool **tav_ret_addr;
#endif
  tav_pool *pool TAV_LAST;
} TAV_ARGLIST;

struct tav_continuation *tav_link(struct tav_continuation *tav_cont) {
  struct tav_link_arglist *tav_args = tav_dealloc_fast(tav_cont, (int)sizeof(struct tav_link_arglist));
  tav_pool *pool = tav_args->pool ? tav_args->pool : &default_pool;
  tav_pool *old = tav_cont->pool;
#ifdef TAV_ETAV
  if (tav_args->tav_ret_addr)
    *tav_args->tav_ret_addr = old;
#else
  tav_continuation_patch(tav_cont, sizeof old, &old);
#endif
  if (pool == old)
    return tav_cont;
  LOCK();
  tav_cont->pool = pool;
  make_ready(tav_cont);
  UNLOCK();
  return NULL;
}

/* ---------------------------------------------------------------------------
   Running threads */

/* Runs k until it parks, moves to another pool or ends, and then, on the
   main OS thread, the threads that are next in the pass; k is in no queue.
   Lock not held. */
static void run(struct tav_continuation *k) {
  while (k) {
    /* A stack that moved out has end_thread below its first frame. */
    if (k->top == block_stack(k)) {
      k = end_thread(k);
      continue;
    }
    tav_function *f = top_tail(k)->fn;
    if (!f)
      fatal("a frame was reserved but no function was pushed on it");
    k = f(k);
  }
}

static void *worker(void *arg) {
  struct tav_pool *p = arg;
  on_worker = 1;
  pthread_mutex_lock(&big_lock);
  for (;;) {
    struct tav_continuation *k = dequeue(p);
    if (!k) {
      if (p->stop)
        break;
      pthread_cond_wait(&p->work, &big_lock);
      continue;
    }
    pthread_mutex_unlock(&big_lock);
    run(k);
    pthread_mutex_lock(&big_lock);
    busy_elsewhere--;
    notify_main();
  }
  pthread_mutex_unlock(&big_lock);
  return NULL;
}

tav_pool *tav_pool_new(int nthreads) {
  if (nthreads < 1)
    nthreads = 1;
  if (!threaded) {
    /* Only the main OS thread runs before the first pool exists. */
    if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
      fatal("pipe failed: %s", strerror(errno));
    pollset_init();
    pfds[0].fd = wake_pipe[0];
    threaded = 1;
  }
  struct tav_pool *p = calloc(1, sizeof *p);
  if (!p)
    fatal("out of memory");
  p->threads = calloc((size_t)nthreads, sizeof *p->threads);
  if (!p->threads)
    fatal("out of memory");
  pthread_cond_init(&p->work, NULL);
  LOCK();
  p->next_pool = pools;
  pools = p;
  for (int i = 0; i < nthreads; i++) {
    if (pthread_create(&p->threads[i], NULL, worker, p) != 0)
      fatal("cannot start a pool thread");
    p->nthreads++;
  }
  UNLOCK();
  return p;
}

static void stop_pools(void) {
  LOCK();
  for (struct tav_pool *p = pools; p; p = p->next_pool) {
    p->stop = 1;
    pthread_cond_broadcast(&p->work);
  }
  UNLOCK();
  while (pools) {
    struct tav_pool *p = pools;
    pools = p->next_pool;
    for (int i = 0; i < p->nthreads; i++)
      pthread_join(p->threads[i], NULL);
    pthread_cond_destroy(&p->work);
    free(p->threads);
    free(p);
  }
}

static void release_all(void) {
  stop_pools();
  while (condvars) {
    struct tav_condvar *c = condvars;
    condvars = c->older;
    while (c->head) {
      struct tav_continuation *k = c->head;
      cv_remove(k);
      free_continuation(k);
    }
    free(c);
  }
  free(heap);
  free(pfds);
  free(pks);
  free(pending_io);
  heap = NULL;
  pfds = NULL;
  pks = NULL;
  pending_io = NULL;
  if (wake_pipe[0] >= 0) {
    close(wake_pipe[0]);
    close(wake_pipe[1]);
  }
#ifndef __SANITIZE_ADDRESS__
  /* Threads that are still alive now belong to nobody. */
  release_slabs(slabs);
  slabs = NULL;
#endif
}

/* The main OS thread: runs the default pool until no thread is left.
   Answers 0, or the number of threads blocked forever. */
static long run_default_pool(void) {
  LOCK();
  for (;;) {
    pass_left = default_pool.queued;
    if (pass_left) {
      /* One pass over the threads ready now; those they wake wait for the
         next pass, after timers and fds had their turn. */
      while (pass_left > 0) {
        pass_left--;
        struct tav_continuation *k = dequeue(&default_pool);
        if (!k)
          break;
        UNLOCK();
        run(k);
        LOCK();
      }
      if (npfd > 1) {
        poll_set(0);
        io_ready();
      }
      expire_timers();
      continue;
    }
    if (!nheap && npfd <= 1 && !npending && !busy_elsewhere)
      break;
    int timeout = -1;
    if (nheap) {
      uint64_t now = now_ns();
      uint64_t d = heap[0].deadline;
      uint64_t ms = d <= now ? 0 : (d - now + 999999) / 1000000;
      timeout = ms > 1000000000 ? 1000000000 : (int)ms;
    }
    if (!threaded && npfd <= 1) {
      /* Only timers: sleep until the first one is due. */
      struct timespec ts = {timeout / 1000, (long)(timeout % 1000) * 1000000};
      nanosleep(&ts, NULL);
    } else {
      main_sleeping = threaded;
      main_polling = 1;
      UNLOCK();
      poll_set(timeout);
      LOCK();
      main_polling = 0;
      main_sleeping = 0;
      io_ready();
    }
    expire_timers();
  }
  long blocked = live;
  UNLOCK();
  return blocked;
}

extern int tav_main(int argc, char **argv, char **envp);

int main(int argc, char **argv, char **envp) {
  int status = tav_main(argc, argv, envp);
  long blocked = run_default_pool();
  release_all();
  if (blocked) {
    fprintf(stderr, "tav: deadlock: %ld thread%s blocked forever\n", blocked, blocked == 1 ? "" : "s");
    return TAV_DEADLOCK_STATUS;
  }
  return status;
}
