/* A thread's stack of frames, as the library and translated programs both see
   it.  tav.h includes this file, so that a translated program reserves, fills
   and pops its frames inline, and the library includes it, so that both sides
   read one layout.  Only the common cases are inline: a thread's first frame,
   a stack that has to grow or has moved out of its block, and every fault go
   to the library's out-of-line roads (tav_alloc_slow and the others).  Like
   tav.h it holds no system header: zoply's front end parses it too.

   Layout of a thread (struct tav_continuation): one block of TAV_BLOCK bytes
   holding the header and a small stack; a stack that outgrows it moves to a
   buffer of its own, while the header stays where it is, so a thread's
   address is its identity.  The stack grows upwards; each entry is the frame
   (its size rounded up to 16 bytes) followed by a 16-byte tail that names the
   frame's function and its exact size.  The bounds of a stack that moved out
   are kept in the block's own stack room, which that stack no longer uses.

   The library calls the inline roads under other names (it gives TAV_FAST
   its own definition before including this file), since it also defines the
   out-of-line tav_alloc, tav_dealloc and tav_continuation_push for code
   written without this header. */
#ifndef TAV_FRAMES_H
#define TAV_FRAMES_H

#ifndef TAV_FAST
#define TAV_FAST(name) name
#endif

/* A thread: its stack of frames and its place in the scheduler. */
struct tav_continuation;
/* One step of a thread: runs the frame on top and answers the continuation to
   go on with, the empty continuation when the thread is finished, or a null
   pointer when the thread was parked by a primitive. */
typedef struct tav_continuation *tav_function(struct tav_continuation *);

struct tav_pool;
struct tav_condvar;

/* 32 bytes under ILP32 and 48 under LP64, so that the block's 80 or more
   bytes of stack hold a suspended thread's usual frames (a spawned
   function's, the one it waits in and the primitive's): a second buffer
   would double what each thread costs.  The header's last 16 bytes double as
   a tail below the block's stack whose function is never null (pool, which
   is never null either), so that a push onto an empty stack is found by the
   same test as a push without a reserved frame; a stack that moved out has
   such a tail below its buffer. */
struct tav_continuation {
  char *top;                            /* first free byte of the stack */
  struct tav_continuation *next, *prev; /* run queue, or the waiters of cv */
  struct tav_condvar *cv;               /* waited on, or null */
  struct tav_pool *pool;                /* where the thread runs */
  int slot;                             /* index in the timer heap or poll set */
  unsigned char wait;                   /* what it waits for besides cv */
  unsigned char wants_value;            /* the primitive answers an int */
  unsigned char moved;                  /* the stack is in a buffer of its own */
};

/* Bytes of one thread block: header plus the stack it starts with. */
#define TAV_BLOCK 128
#define TAV_ALIGN 16
#define TAV_ROUND(n) (((unsigned long)(n) + (TAV_ALIGN - 1)) & ~(unsigned long)(TAV_ALIGN - 1))
#define TAV_HEADER TAV_ROUND(sizeof(struct tav_continuation))

struct tav_frame_tail {
  tav_function *fn;
  int size;
} __attribute__((aligned(TAV_ALIGN)));

/* The bounds of a stack that moved out of its block, kept where the block's
   own stack was. */
struct tav_moved_stack {
  char *base, *end;
};

/* The library's roads: a new thread; the place of a frame of size bytes on
   k's stack, which grows or moves to make room (the stack's top is left as
   it is); the pushes, pops and faults that the inline roads leave. */
struct tav_continuation *tav_thread_new(void) __attribute__((returns_nonnull));
char *tav_reserve(struct tav_continuation *k, int size) __attribute__((returns_nonnull));
void *tav_dealloc_slow(struct tav_continuation *k, int size);
struct tav_continuation *tav_continuation_push_slow(struct tav_continuation *k, tav_function *f);

/* Reserves a frame of size bytes on *k (a new thread when *k is null).  The
   address of *k is not handed on, so that the caller's continuation can stay
   in a register. */
static inline void *TAV_FAST(tav_alloc)(struct tav_continuation **kp, int size) {
  struct tav_continuation *k = *kp;
  if (!k)
    *kp = k = tav_thread_new();
  char *frame = k->top;
  unsigned long need = TAV_ROUND(size) + sizeof(struct tav_frame_tail);
  if (size < 0 || k->moved || (unsigned long)((char *)k + TAV_BLOCK - frame) < need)
    frame = tav_reserve(k, size);
  struct tav_frame_tail *t = (struct tav_frame_tail *)(frame + need) - 1;
  t->fn = 0;
  t->size = size;
  k->top = frame + need;
  return frame;
}

/* Puts f on the frame last reserved. */
static inline struct tav_continuation *TAV_FAST(tav_continuation_push)(struct tav_continuation *k,
                                                                       tav_function *f) {
  if (k) {
    struct tav_frame_tail *t = (struct tav_frame_tail *)k->top - 1;
    if (!t->fn) {
      t->fn = f;
      return k;
    }
  }
  return tav_continuation_push_slow(k, f);
}

/* Pops the frame on top, which must be size bytes, and answers its address.
   A stack that moved out may shrink: the library decides. */
static inline void *TAV_FAST(tav_dealloc)(struct tav_continuation *k, int size) {
  if (k && !k->moved && size >= 0) {
    char *top = k->top;
    struct tav_frame_tail *t = (struct tav_frame_tail *)top - 1;
    if (top != (char *)k + TAV_HEADER && t->size == size) {
      char *frame = (char *)t - TAV_ROUND(size);
      k->top = frame;
      return frame;
    }
  }
  return tav_dealloc_slow(k, size);
}

#endif
