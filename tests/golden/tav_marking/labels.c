/* The labels, tests and gotos a cps chain leaves where a switch and a loop
   stood: the chain reaches a case label and the end of the loop body. */
extern __attribute__((cps)) void tav_yield(void);
int printf(const char *format, ...);

__attribute__((cps)) void step(int x) {
  int i;
  switch (x) {
  case -1:
    tav_yield();
  case 1 ... 500:
    printf("small\n");
    break;
  default:
    printf("other\n");
  }
  for (i = 0; i < x; i++) {
    if (i == 3)
      continue;
    tav_yield();
  }
}
