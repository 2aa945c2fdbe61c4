/* Calls and expressions whose results gcc fixes: a table of label addresses
   ended by a null pointer, __func__ as an object of its own, va_copy and
   va_end on lists that must stay in place (under --forceRLArgEval too), a
   function only a cleanup attribute names, a deallocator only a malloc
   attribute names, and conditionals in the
   conditions of conditionals. */
#include <stdarg.h>
#include <stdio.h>

static int table(void) {
  static void *ops[] = {&&one, &&ten, 0};
  void **p = ops;
  void *next = *p++;
  int n = 0;
  while (next) {
    goto *next;
  one:
    n += 1;
    next = *p++;
    continue;
  ten:
    n += 10;
    next = *p++;
  }
  return n;
}

static int sum(int count, ...) {
  va_list ap, aq;
  va_start(ap, count);
  va_copy(aq, ap);
  int s = 0;
  for (int i = 0; i < count; i++) s += va_arg(ap, int);
  for (int i = 0; i < count; i++) s += 100 * va_arg(aq, int);
  va_end(aq);
  va_end(ap);
  return s;
}

/* Each level puts a conditional in the condition of the next: elaborated
   once per level, the output is as long as the input. */
#define Q(e) ((e) ? 1 : 2)
#define Q4(e) Q(Q(Q(Q(e))))
#define Q16(e) Q4(Q4(Q4(Q4(e))))
#define P(e) (((e) + x) ? 1 : 2)
#define P4(e) P(P(P(P(e))))
#define P16(e) P4(P4(P4(P4(e))))

/* Named only by a cleanup attribute, the function is still used. */
static int closed;
static void done(int *p) { closed += *p; }
static void scoped(void) { int x __attribute__((cleanup(done))) = 5; }

/* Named only by the malloc attribute of a function that is called (as
   glibc's fdopen names fclose), the deallocator stays declared. */
static void give_back(char *p) { (void)p; }
static char *grab(void) __attribute__((malloc, malloc(give_back, 1)));
static char *grab(void) {
  static char c = 'g';
  return &c;
}

static int calls;
static int f(int x) { return calls++, x; }

int main(void) {
  printf("%d\n", table());
  scoped();
  printf("%d\n", closed);
  printf("%c\n", *grab());
  printf("%d %s %d\n", "main" == __func__, __func__, (int)sizeof __func__);
  printf("%d\n", sum(3, 1, 2, 3));
  int x = 1;
  printf("%d ", ((((f(x) ? 1 : 2) ? 3 : 4) ? f(5) : 6) ? 7 : 8));
  printf("%d ", (((f(x) ? 0 : 2) ?: 9) + (f(0) ? 1 : 2) ? 10 : 11));
  printf("%d\n", calls);
  printf("%d %d\n", Q16(Q16(f(x))), P16(P16(f(x) ? 1 : 2)));
  return 0;
}
