#!/usr/bin/env bash
# The parsed syntax printed back as C ("--cabsonly") compiles with gcc, and
# parsing and printing that output again gives the very same text.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"

cat > "$tmp/in.c" <<'C'
typedef unsigned long size_t;
struct pt { int x, y; unsigned flag : 3; };
union u { int i; float f; };
enum color { RED, GREEN = 4, BLUE };
static const char *names[] = { "red", "gr\"een\n", [2] = "blue" };
struct pt origin = { .y = 2, .x = 1 };
extern int printf(const char *, ...);
int (*handler)(int, char **);
#pragma pack(4)
static inline int sq(int v) { return v * v; }
int f(int a, ...) {
  int i, s = 0;
  long arr[4] = { 1, 2 };
  for (i = 0; i < a; i++) {
    if (i % 2 == 0) continue; else s += i;
  }
  while (s > 100) s >>= 1;
  do --s; while (!1);
  switch (s) {
    case 1: s = 2;
    case 3 ... 5: break;
    default: goto out;
  }
out:
  s = s ? (long) sizeof(struct pt) : sizeof s;
  s += ((struct pt){ 1, 2 }).x + (&origin)->y + arr[1];
  s += ({ int t = 3; t * 2; });
  __asm__ volatile ("" : [o] "=r" (s) : "0" (s) : "memory");
  s = (s, sq(s)) + 'a' + L'b' + 0x1fUL + 1.5e3f;
  if (s) if (a) s = 1; else s = 2;
  return s; // trailing comment
}
/* final comment */
C

"$ZOPLY" --cabsonly "$tmp/out1.c" "$tmp/in.c"
gcc -std=gnu11 -fsyntax-only "$tmp/out1.c"
"$ZOPLY" --cabsonly "$tmp/out2.c" "$tmp/out1.c"
cmp "$tmp/out1.c" "$tmp/out2.c"
# The white text after the last definition closes the output.
tail -c 20 "$tmp/out1.c" | grep -q "final comment"
