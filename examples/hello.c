/* Two threads greet in turns. This is the program as the preprocessor hands
   it to zoply: the declarations at the top are what the run-time header
   (tav.h) provides. */
int printf(const char *format, ...);
__attribute__((cps)) void tav_yield(void);

__attribute__((cps)) void greet(const char *who, int times);

void greet(const char *who, int times) {
  int i;
  for (i = 0; i < times; i++) {
    printf("hello from %s (%d)\n", who, i);
    tav_yield();
  }
}

int main(void) {
  tav_spawn greet("first", 3);
  tav_spawn greet("second", 3);
  return 0;
}
