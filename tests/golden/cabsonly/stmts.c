/* Loops and branches move p and write through it, then lab jumps to itself without end. */
void g(int *p) {
  while (*p) --*p;
  do p++; while (!*p);
  /* The else pairs with the nearer if, on p[1]. */
  if (*p) if (p[1]) *p = 1; else *p = 2;
  *p = ({ int t = 3; t * 2; });
lab:
  goto lab;
}
