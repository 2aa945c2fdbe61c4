/* An instruction statement i1, c1, i2, c2 with c1 and c2 cps calls. */
int glob;
__attribute__((cps)) void c1(void);
__attribute__((cps)) void c2(void);

__attribute__((cps)) void pieces(void);
void pieces(void) {
  glob = 1;
  c1();
  glob = 2;
  c2();
}
