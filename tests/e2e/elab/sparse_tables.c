/* Tables whose designators leave long runs of zeros: at file level, as
   static locals and as locals, of scalars, structs, unions and nested
   arrays. Each must read back as the same object: the same size and the
   same value in every element. */
#include <stdio.h>
#include <string.h>

struct P { int a; char b[40]; double d; };
union U { char c; int big[20]; };
struct F { int n; int tail[]; };

/* Each case folds its object's bytes and size into one line. */
static void show(const char *name, const void *p, unsigned long n) {
  const unsigned char *b = p;
  unsigned long h = 5381;
  for (unsigned long i = 0; i < n; i++) h = h * 33 + b[i] + i % 7;
  printf("%s %lu %lx\n", name, n, h);
}

int g1[] = {[100000] = 1};
int g2[3000] = {1, [2000] = 2, 3, [5] = 4, [2999] = 5};
/* Given out of order, far apart and close: a value set early must not be lost. */
int g3[400] = {[200] = 7, [0 ... 150] = 1, [250] = 5, [199] = 8};
struct P g4[50] = {[3].b[30] = 5, [40] = {1, "x", 2.0}, [49].d = -0.0};
struct { int x[300]; int y; union U u; } g5 = {.x[299] = 4, .y = 9, .u.big[19] = 6};
int g6[20][30] = {[19][29] = 1, [0][1] = 2, [10] = {[15] = 3}};
char g7[200] = {[150] = 'a', [20] = 'b'};
double g8[64] = {[1] = -0.0, [60] = 1.5};
/* Gaps on either side of where a run starts to be left out. */
short g9[60] = {[15] = 1, [31] = 2, [48] = 3};
struct F g10 = {2, {[30] = 1}};
union U g11[30] = {[29].big[3] = 1, [2] = {.c = 7}};

static void locals(int k) {
  int l1[1000] = {[999] = 1};
  struct P l2[100] = {[97].b[30] = 5, [98] = {1, "x", 2.0}, [20].a = k};
  struct { int x[300]; int y; } l3 = {.x[299] = 4, .y = 9};
  int l4[400] = {[200] = 7, [0 ... 150] = 1, [250] = 5, [199] = 8};
  double l5[64] = {[1] = -0.0, [60] = 1.5};
  short l6[60] = {[15] = 1, [31] = 2, [48] = 3};
  union U l7[30] = {[29].big[3] = 1, [2] = {.c = 7}};
  int l8[20][30] = {[19][29] = 1, [0][1] = 2, [10] = {[15] = 3}};
  char l9[200] = {[150] = 'a', [20] = 'b'};
  static int s1[5000] = {[4000] = 3, [10] = 1};
  static struct P s2[30] = {[29] = {.d = 1.0}, [1].b = "abc"};
  show("l1", l1, sizeof l1);
  show("l2", l2, sizeof l2);
  show("l3", &l3, sizeof l3);
  show("l4", l4, sizeof l4);
  show("l5", l5, sizeof l5);
  show("l6", l6, sizeof l6);
  show("l7", l7, sizeof l7);
  show("l8", l8, sizeof l8);
  show("l9", l9, sizeof l9);
  show("s1", s1, sizeof s1);
  show("s2", s2, sizeof s2);
}

int main(void) {
  show("g1", g1, sizeof g1);
  show("g2", g2, sizeof g2);
  show("g3", g3, sizeof g3);
  show("g4", g4, sizeof g4);
  show("g5", &g5, sizeof g5);
  show("g6", g6, sizeof g6);
  show("g7", g7, sizeof g7);
  show("g8", g8, sizeof g8);
  show("g9", g9, sizeof g9);
  show("g10", g10.tail, 31 * sizeof(int));
  show("g11", g11, sizeof g11);
  locals(3);
  return 0;
}
