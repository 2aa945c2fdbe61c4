/* Names of temporaries follow the order of elaboration: a conditional's
   branches before its condition, call arguments last to first, a loop's
   body before its condition. */
int g(int);
int h(int, int);

int f(int a, int b) {
  int r = a ? g(a) : g(b);
  r += h(g(a), g(b));
  if (g(r)) r = g(r + 1); else r = g(r + 2);
  while (g(r) < 10) r++;
  return a && g(b) ? r : g(a) || b;
}
