/* A bad statement, expression, function and typedef in one file: each is
   replaced, everything else is elaborated, and the run ends with status 2. */
typedef int good_t;
typedef struct nosuch bad_t[-1];

int ok(int x) { return x + 1; }

int stmts(double d, int x) {
  switch (d) { case 1: x = 2; }
  x = x + nosuch;
  return ok(x);
}

int badfun(int x) = 3;

good_t last(void) { return ok(2); }
