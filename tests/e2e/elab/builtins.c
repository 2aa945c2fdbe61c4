/* gcc builtins called as a program does, their results printed: each family of the
   table (math in its three forms, classification of an unpromoted float, overflow,
   bits, object sizes, the atomic operations) must give what gcc gives. */
int printf(const char *, ...);
/* Below the smallest normal float, about 1.18e-38, yet normal as a double: isnormal and fpclassify
   would answer differently if the argument were promoted. */
static float sub = 1e-40f;
static double two = 2.0;
static float twof = 2.0f;
static long double twol = 2.0L;
static int counter;
static long long wide;
static char small;
static int *ptr;
static int arr[4];
int main(void) {
  /* math, in the three forms */
  printf("%g %g %Lg\n", __builtin_log2(8.0), (double)__builtin_log2f(8.0f), __builtin_log2l(8.0L));
  printf("%g %g %Lg\n", __builtin_cbrt(27.0), (double)__builtin_hypotf(3.0f, 4.0f), __builtin_fmal(2.0L, 2.0L, 1.0L));
  printf("%g %g %g\n", __builtin_round(2.5), (double)__builtin_truncf(-2.7f), __builtin_exp2(2.0));
  /* Halfway cases round away from zero whatever the rounding mode, so both 2.5 arguments give 3;
     ilogb gives 3 because 8 is 2 to the power 3. */
  printf("%ld %lld %d\n", __builtin_lround(2.5), __builtin_llroundf(2.5f), __builtin_ilogb(8.0));
  printf("%d %d %d\n", __builtin_isnanf(twof), __builtin_finitef(twof), __builtin_isinfl(twol));
  /* classification: type-generic, the argument is not promoted */
  printf("%d %d %d\n", __builtin_isnormal(sub), __builtin_fpclassify(0, 1, 2, 3, 4, sub), __builtin_signbit(-sub));
  printf("%d %d %d %d\n", __builtin_isgreater(twof, sub), __builtin_isunordered(two, two), __builtin_isinf_sign(-1.0 / 0.0),
         __builtin_classify_type(twof));
  /* overflow, with and without a result */
  int r;
  /* The sum does not fit an int: the call returns 1 and r still receives the wrapped value,
     -2147483648. */
  int o = __builtin_add_overflow(2147483647, 1, &r);
  printf("%d %d\n", o, r);
  /* The last argument supplies only the type to test against: 200 overflows signed char, 1000000
     fits int, and 0u - 1u falls below zero, giving 1 0 1. */
  printf("%d %d %d\n", __builtin_add_overflow_p(100, 100, (signed char)0), __builtin_mul_overflow_p(1000, 1000, 0),
         __builtin_sub_overflow_p(0u, 1u, 0u));
  /* bits */
  printf("%d %d %d %d\n", __builtin_clzll(1ULL), __builtin_ctzl(8UL), __builtin_popcountll(255ULL), __builtin_clrsb(-1));
  printf("%x %llx\n", (unsigned)__builtin_bswap16(0x1234), (unsigned long long)__builtin_bswap64(0x0102030405060708ULL));
  /* objects and pointers */
  printf("%u %u\n", (unsigned)__builtin_dynamic_object_size(arr, 0), (unsigned)__builtin_object_size(arr, 0));
  int *al = __builtin_assume_aligned(arr, 4);
  printf("%d %d\n", al == arr, __builtin_choose_expr(1, 7, twof));
  printf("%d\n", (int)sizeof(__builtin_choose_expr(0, 7, two)));
  /* atomics */
  __atomic_store_n(&counter, 5, __ATOMIC_SEQ_CST);
  /* One call per printf fixes the order, since the arguments of a single call may be evaluated in
     any order. The counter goes 5, 8, 10, 26, 1 and the output is 5 5 10 10 26. */
  printf("%d ", __atomic_load_n(&counter, __ATOMIC_SEQ_CST));
  printf("%d ", __atomic_fetch_add(&counter, 3, __ATOMIC_RELAXED));
  printf("%d ", __atomic_add_fetch(&counter, 2, __ATOMIC_RELAXED));
  printf("%d ", __atomic_fetch_or(&counter, 16, __ATOMIC_RELAXED));
  printf("%d ", __atomic_exchange_n(&counter, 1, __ATOMIC_ACQ_REL));
  int expect = 1;
  int swapped = __atomic_compare_exchange_n(&counter, &expect, 9, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  printf("%d %d ", swapped, counter);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  /* sizeof leaves its operand unevaluated, so small stays 0 and the later test-and-set finds it
     clear. */
  printf("%d\n", (int)sizeof(__atomic_fetch_add(&small, 1, 0)));
  __atomic_store_n(&wide, 1LL << 40, __ATOMIC_SEQ_CST);
  long long w;
  __atomic_load(&wide, &w, __ATOMIC_SEQ_CST);
  printf("%lld %lld\n", w, __atomic_sub_fetch(&wide, 1, 0));
  ptr = arr;
  /* Atomic pointer arithmetic counts bytes, not elements: adding sizeof(int) moves ptr by one int. */
  int *old = __atomic_fetch_add(&ptr, sizeof(int), 0);
  printf("%d %d %d\n", old == arr, ptr == arr + 1, __atomic_always_lock_free(sizeof(int), 0));
  printf("%d\n", __atomic_test_and_set(&small, 0));
  __atomic_clear(&small, 0);
  printf("%d\n", __sync_fetch_and_add(&counter, 1));
  return 0;
}
