#!/usr/bin/env bash
# Constant folding and expression types against the compiler: each
# expression of the tables below is written as "enum { V = (e) };" (values)
# or "typedef __typeof__(e) T;" (types), the file goes through zoply, and
# assertions appended to zoply's output check with gcc (the built-in machine model:
# -m32) that the value
# zoply folded and the type it computed are the ones gcc computes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"

skip_unless_built --donttav

if ! printf 'int x;\n' | gcc -m32 -fsyntax-only -x c - 2>/dev/null; then
  echo "SKIP: gcc -m32 is not available here"
  exit 77
fi

# Values: integer constant expressions, folded by elaboration. (gcc answers
# 8 to __alignof__ of a bare double or long long, its preference for
# variables, while members sit at 4; the model folds both to 4.)
values=(
  "'a'" "'\\xff'" "'ab'" "L'x'" "1 + 2" "7 / 2" "-7 / 2" "-7 % 3" "7 % -3" "1 << 30" "(int)(1u << 31)"
  "-1 >> 1" "(int)(0xffffffffu + 1)" "(int)(2147483647 + 0u)" "(char)300" "(unsigned char)-1"
  "(short)70000" "(signed char)200" "sizeof(int)" "sizeof(long double)" "sizeof(struct { char c; double d; })"
  "sizeof(int[3][4])" "__alignof__(struct { double d; })" "__alignof__(struct { char c; long long l; })" "-2147483647 - 1" "1 ? 2 : 3"
  "0 ? 2 : 3" "!5" "!0" "3 && 0" "0 || 7" "(int)~0u" "10 > 9u" "-1 < 0u"
  "(int)((long long)1 << 40 >> 38)" "5 / 2 * 2" "__builtin_constant_p(3)" "__builtin_constant_p(x)"
  "__builtin_types_compatible_p(int, long)" "__builtin_types_compatible_p(int, signed)"
  "__builtin_types_compatible_p(char *, unsigned char *)"
  "(int)sizeof(\"abc\")" "EA + EB" "-EB"
  "(unsigned short)-1 >> 3" "(int)(-5LL % 3)" "0x7fff * 0x10001 & 0xffff" "(int)(3000000000u / 7)"
  "(int)(sizeof(int) * 3 - 13)" "(int)(unsigned char)(250 + 10)" "'\\0' == 0"
)
# Types: expressions over variables, their types compared.
types=(
  "c + c" "u + i" "l + u" "c << 1L" "1L << c" "p - q" "p + 1" "1 + p" "1 ? p : 0" "0 ? 0 : p"
  "1 ? c : d"  "1 ? i : u" "s * s" "f + 1" "f * d" "'a'" "L'a'" "sizeof(int)" "~uc"
  "-us" "!d" "p == q" "(char)i" "e + 1" "ll + u" "ul * l"
  "ld - d" "arr" "&arr" "*p" "&*p" "fn" "&fn" "st.m" "ps->m" "arr[1]" "(short)c"
  "c = 5" "i += 2.5" "u++" "--c" "(x, c)" "EA" "E2"
)

{
  echo "char c; unsigned char uc; short s; unsigned short us; int i, x; unsigned u; long l; unsigned long ul;"
  echo "long long ll; float f; double d; long double ld; int *p, *q; void *vp; const char *cp; int arr[3];"
  echo "int fn(int); struct S { int m; } st, *ps; enum E { EA = 3, EB = 9 } e; typedef enum E E2x;"
  echo "enum { E2 = 1 };"
  n=0
  for v in "${values[@]}"; do echo "enum { V$n = ($v) };"; n=$((n + 1)); done
  n=0
  for t in "${types[@]}"; do echo "typedef __typeof__($t) T$n;"; n=$((n + 1)); done
} > "$tmp/in.c"

if ! "$ZOPLY" --donttav --out "$tmp/out.c" "$tmp/in.c" > "$tmp/log" 2>&1; then
  fail "zoply failed on the table"
  head -20 "$tmp/log" >&2
  exit 1
fi
cp "$tmp/out.c" "$tmp/check.c"
{
  echo '#line 1 "assertions"'
  n=0
  for v in "${values[@]}"; do echo "_Static_assert(V$n == ($v), \"value $n\");"; n=$((n + 1)); done
  n=0
  for t in "${types[@]}"; do
    echo "_Static_assert(__builtin_types_compatible_p(T$n, __typeof__($t)), \"type $n\");"
    n=$((n + 1))
  done
} >> "$tmp/check.c"
if ! gcc -m32 -std=gnu11 -w -fsyntax-only "$tmp/check.c" 2> "$tmp/gcc.log"; then
  # Name the failing entries, not just the lines.
  grep -o '\(value\|type\) [0-9]*' "$tmp/gcc.log" | while read -r kind k; do
    if [ "$kind" = value ]; then fail "value of ${values[$k]}"; else fail "type of ${types[$k]}"; fi
  done
  grep -v 'static assertion' "$tmp/gcc.log" | head -10 >&2
  failed=1
fi
exit "$failed"
