/* leading comment */
typedef struct node { struct node *next; int v : 4; } node;
enum e { A, B = 3, C };
// The designator makes s three long and leaves s[1] a null pointer.
static const char *s[] = { "a\n", [2] = "c" };
int (*fp)(int, char **);
int f(int a, ...) {
  int i;
  // The else belongs to the if inside the loop: only even i lower the bound a.
  for (i = 0; i < a; i++) if (i & 1) continue; else a -= i;
  switch (a) { case 1 ... 3: break; default: a = sizeof(node); }
  return a ? (long) a : -a; // trailing
}
