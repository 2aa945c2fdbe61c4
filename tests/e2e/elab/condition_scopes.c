/* A tag or enumerator declared in the condition of an if, while, for or
   switch belongs to that statement: its branches and body see it, what
   follows the statement sees the outer one. */
#include <stdio.h>

struct foo { char c; };
union bar { char c; };
enum { OUTER = 1 };

static int calls;
static int bump(void) { return ++calls; }

int main(int argc, char **argv) {
  int r = argc > 0;
  if (sizeof(struct foo { int a; double b; }) > 4) {
    struct foo x;
    printf("then %d\n", (int)sizeof x);
  } else {
    printf("else %d\n", (int)sizeof(struct foo));
  }
  printf("after if %d\n", (int)sizeof(struct foo));
  if (sizeof(struct foo { int a[2]; }) == 1)
    printf("no\n");
  else if (sizeof(union bar { int a[3]; }) == 12)
    printf("else-if %d %d\n", (int)sizeof(struct foo), (int)sizeof(union bar));
  else
    printf("else %d\n", (int)sizeof(union bar));
  printf("after chain %d %d\n", (int)sizeof(struct foo), (int)sizeof(union bar));
  while (sizeof(struct foo { int a; int b; }) == 8 && r++ < 3) {
    struct foo y = {r, 2};
    printf("while %d %d\n", (int)sizeof y, y.a + y.b);
  }
  printf("after while %d\n", (int)sizeof(struct foo));
  for (int i = 0; i < (int)sizeof(struct foo { int q[3]; }); i += (int)sizeof(struct foo))
    printf("for %d %d\n", i, (int)sizeof(struct foo));
  printf("after for %d\n", (int)sizeof(struct foo));
  switch (sizeof(struct foo { int a[5]; })) {
    case 20: printf("switch %d\n", (int)sizeof(struct foo));
  }
  printf("after switch %d\n", (int)sizeof(struct foo));
  if (sizeof(enum { OUTER = 7, INNER }) && r) printf("enum %d %d\n", OUTER, INNER);
  printf("after enum %d\n", OUTER);
  /* Branches that do nothing: the condition's calls still happen. */
  if (bump() + sizeof(struct foo { long long z; })) ;
  if (r && bump() && sizeof(struct foo { long long z; })) ; else ;
  printf("calls %d %d\n", calls, (int)sizeof(struct foo));
  /* The same tag again inside a branch: the innermost one wins there. */
  if (sizeof(struct foo { short s; })) {
    printf("outer branch %d\n", (int)sizeof(struct foo));
    if (sizeof(struct foo { char k[9]; })) printf("inner branch %d\n", (int)sizeof(struct foo));
    printf("back %d\n", (int)sizeof(struct foo));
  }
  printf("end %d\n", (int)sizeof(struct foo));
  return 0;
}
