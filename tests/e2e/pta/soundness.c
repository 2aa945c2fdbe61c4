/* Pointers through lists, callbacks and function tables: every store of a
   pointer is checked against the analysis by the soundness run. */
/* Declared here rather than included: the test needs no system headers. */
#define NULL ((void *)0)
/* Moves pointers through a linked list, a visitor with an untyped context, a table of functions
   and a pointer to a pointer. push prepends, so main calls reverse to restore the order 1 to 5
   before each runs sum and count over the list. main owns the nodes and the calloc block and frees
   both at the end. */
int printf(const char *fmt, ...);
void *malloc(unsigned long n);
void *calloc(unsigned long n, unsigned long m);
void free(void *p);
char *strcpy(char *d, const char *s);

struct node {
  int value;
  struct node *next;
};

static struct node *push(struct node *head, int v) {
  struct node *n = malloc(sizeof *n);
  n->value = v;
  n->next = head;
  return n;
}

static struct node *reverse(struct node *l) {
  struct node *out = NULL;
  while (l) {
    /* Saved first, because the next line overwrites the only link to the rest. */
    struct node *next = l->next;
    l->next = out;
    out = l;
    l = next;
  }
  return out;
}

typedef int (*visitor)(void *ctx, struct node *n);

static int sum(void *ctx, struct node *n) {
  int *acc = ctx;
  *acc += n->value;
  return 0;
}

static int count(void *ctx, struct node *n) {
  long *c = ctx;
  (void)n;
  ++*c;
  return 0;
}

/* p->next is read after f returns, so a visitor must not free its node. What f returns is ignored,
   and ctx must point to the type f expects, int for sum and long for count. */
static void each(struct node *l, visitor f, void *ctx) {
  for (struct node *p = l; p; p = p->next) f(ctx, p);
}

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }

struct op {
  const char *name;
  int (*fn)(int, int);
};

static struct op table[] = {{"add", add}, {"sub", sub}, {"mul", mul}};

static int *pick(int *a, int *b, int which) { return which ? a : b; }

int globals[4];
int *gp = &globals[1];
int **gpp = &gp;

int main(void) {
  struct node *l = NULL;
  for (int i = 1; i <= 5; i++) l = push(l, i);
  l = reverse(l);
  int total = 0;
  long n = 0;
  each(l, sum, &total);
  each(l, count, &n);
  printf("sum %d count %ld\n", total, n);
  int (*f)(int, int) = NULL;
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; i++) {
    f = table[i].fn;
    printf("%s %d\n", table[i].name, f(6, 3));
  }
  int x = 1, y = 2;
  int *p = pick(&x, &y, total > 10);
  *gpp = p;
  int *arr = calloc(4, sizeof *arr);
  int *end = arr + 4;
  /* gp was redirected to x through gpp, as total is 15, so every element becomes 1. */
  for (int *q = arr; q != end; q++) *q = *gp;
  char buf[16];
  char *s = buf;
  strcpy(s, "abc");
  char *t = s + 1;
  printf("%d %d %s\n", arr[3], *p, t);
  struct node *cur = l;
  while (cur) {
    struct node *next = cur->next;
    free(cur);
    cur = next;
  }
  free(arr);
  return 0;
}
