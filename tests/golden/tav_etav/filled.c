/* The environment of a cps function with a formal a and a local b: a struct
   named after the function with the fields b, then a, allocated when the
   function starts; a is copied in, and every use of a and b, in the
   function made by the marking after the cps call too, goes through
   tav_env, which that function takes as its parameter. */
__attribute__((cps)) void step(void);
__attribute__((cps)) int f(int a);
int f(int a) {
  int b;
  b = a + 1;
  step();
  return a + b;
}
