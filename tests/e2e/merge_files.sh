#!/usr/bin/env bash
# Merging small files through the real binary: each case is a few C files
# that zoply merges in one run ("--donttav --out"); the exit status and a
# message must be as listed, and a merged file that is expected to work must
# build with "gcc -m32" and print what the separately built program prints
# (or the listed output where the separate program cannot be linked). The
# checker runs on every merged file ("--strictcheck") and must say nothing,
# except where merge conflicts are ignored.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"

skip_without_m32
skip_unless_built --donttav

# The cases: "=== name | status | message (- for none) | options | output
# (= for the separate program's)", then each file after "--- name". Two
# bodies of one function conflict only when their statements differ: the
# checksum that tells them apart does not look at expressions.
cat >cases.txt <<'CASES'
=== extern and definition | 0 | - | | =
--- a.c
#include <stdio.h>
extern int x;
int get(void);
int main(void) { printf("%d %d\n", x, get()); return 0; }
--- b.c
int x = 5;
int get(void) { return x + 1; }
=== two statics | 0 | - | | =
--- a.c
#include <stdio.h>
static int s = 1;
int other(void);
int main(void) { printf("%d %d\n", s, other()); return 0; }
--- b.c
static int s = 2;
int other(void) { return s; }
=== static inline kept once | 0 | - | | =
--- a.c
#include <stdio.h>
static inline int sq(int v) { return v * v; }
int f(void);
int main(void) { printf("%d %d\n", sq(3), f()); return 0; }
--- b.c
static inline int sq(int v);
int f(void) { return sq(4); }
static inline int sq(int v) { return v * v; }
=== equal structs | 0 | - | | =
--- a.c
#include <stdio.h>
struct s { int a; int b; };
struct s g = { 1, 2 };
int sum(struct s *p);
int main(void) { printf("%d\n", sum(&g)); return 0; }
--- b.c
struct s { int a; int b; };
int sum(struct s *p) { return p->a + p->b; }
=== unequal structs | 0 | - | | =
--- a.c
#include <stdio.h>
struct s { int a; };
struct s g = { 7 };
int other(void);
int main(void) { printf("%d %d\n", g.a, other()); return 0; }
--- b.c
struct s { int a; int b; };
struct s h = { 1, 2 };
int other(void) { return h.a + h.b; }
=== enum mismatch | 0 | - | | =
--- a.c
#include <stdio.h>
enum e { A, B };
enum e va = B;
int get(void);
int main(void) { printf("%d %d\n", (int)va, get()); return 0; }
--- b.c
enum e { B, A };
enum e vb = A;
int get(void) { return (int)vb; }
=== int against long | 2 | Incompatible declaration for x (from | | -
--- a.c
int x = 1;
int main(void) { return x - 1; }
--- b.c
extern long x;
long get(void) { return x; }
=== int against long, conflicts ignored | 0 | Warning: Incompatible declaration for x (from | --ignore-merge-conflicts | -
--- a.c
int x = 1;
int main(void) { return x - 1; }
--- b.c
extern long x;
long get(void) { return x; }
=== tentative then initialised | 0 | - | | =
--- a.c
#include <stdio.h>
int x;
int main(void) { printf("%d\n", x); return 0; }
--- b.c
int x = 5;
=== three definitions, two initialisers | 2 | has different initializer than | | -
--- a.c
int x;
int main(void) { return 0; }
--- b.c
int x = 5;
--- c.c
int x = 6;
=== addresses of different variables | 2 | global var p at | | -
--- a.c
int a, b;
int *p = &a;
int main(void) { return 0; }
--- b.c
extern int a, b;
int *p = &b;
=== two function bodies | 0 | Warning: def'n of func f at | | 1
--- a.c
#include <stdio.h>
int f(void) { return 1; }
int main(void) { printf("%d\n", f()); return 0; }
--- b.c
int f(void) { int y; y = 2; return y; }
=== struct declared in one file, defined in another | 0 | - | | =
--- a.c
#include <stdio.h>
struct st;
struct st *make(void);
int val(struct st *p);
int main(void) { printf("%d\n", val(make())); return 0; }
--- b.c
struct st { int x; };
static struct st one = { 42 };
struct st *make(void) { return &one; }
int val(struct st *p) { return p->x; }
=== enum items renamed apart, used by name | 0 | - | --noLowerConstants | =
--- a.c
#include <stdio.h>
enum e { A, B };
int fb(void);
int fc(void);
int main(void) { printf("%d %d %d %d\n", A, B, fb(), fc()); return 0; }
--- b.c
enum g { A = 7, C };
enum { B = 3 };
int fb(void) { return A * 10 + C; }
int fc(void) { switch (fb()) { case A: return 0; default: return B; } }
=== enum that became int, used by name | 0 | - | --noLowerConstants | =
--- a.c
#include <stdio.h>
enum e { A, B };
enum e va = B;
int get(void);
int main(void) { printf("%d %d %d\n", (int)va, A, get()); return 0; }
--- b.c
enum e { B, A };
enum e vb = A;
int get(void) { return (int)vb * 10 + B; }
=== enum typedef before the enum in both | 0 | - | | =
--- a.c
#include <stdio.h>
typedef enum foo E;
enum foo { e0, e1 };
E first = e1;
int second(void);
int main(void) { printf("%d %d\n", first, second()); return 0; }
--- b.c
typedef enum foo E;
enum foo { e0, e1 };
E other = e0;
int second(void) { return other; }
=== static inline with a static prototype in both | 0 | - | | =
--- a.c
#include <stdio.h>
static int mm(int, int);
static inline int mm(int a, int b) { return a - b; }
int g(void);
int main(void) { printf("%d %d\n", mm(5, 3), g()); return 0; }
--- b.c
static int mm(int, int);
static inline int mm(int a, int b) { return a - b; }
int g(void) { return mm(9, 2); }
=== nested functions of one name in two statics | 0 | - | | =
--- a.c
#include <stdio.h>
struct P { int x; int y; };
static int test(int base) {
  struct P Foo(void) { struct P p; p.x = base + 1; p.y = base + 2; return p; }
  struct P a = Foo();
  return a.x * 100 + a.y;
}
int g(void);
int main(void) { printf("%d %d\n", test(10), g()); return 0; }
--- b.c
struct P { int x; int y; };
static int test(int base) {
  struct P Foo(void) { struct P p; p.x = base + 1; p.y = base + 2; return p; }
  struct P a = Foo();
  return a.x * 100 + a.y;
}
int g(void) { return test(20); }
CASES

awk -v dir="$tmp/cases" '
  /^=== / { n++; d = dir "/" n; system("mkdir -p " d); sub(/^=== /, ""); print > (d "/case"); next }
  /^--- / { f = d "/" substr($0, 5); next }
  { print > f }' cases.txt

for d in cases/*; do
  IFS='|' read -r name want msg opts output <"$d/case"
  name=$(echo $name); want=$(echo $want); msg=$(echo "$msg" | sed 's/^ *//; s/ *$//'); output=$(echo $output)
  srcs=$(cd "$d" && ls ./*.c | sort)
  inputs=()
  for s in $srcs; do
    gcc -m32 -E "$d/$s" -o "$d/${s%.c}.i" || { fail "$name: cannot preprocess $s"; continue 2; }
    inputs+=("$d/${s%.c}.i")
  done
  # shellcheck disable=SC2086
  # Ignoring a conflict leaves the other file's uses on a variable that is not
  # declared in the merged file, which the checker rightly reports.
  check=--strictcheck
  case $opts in *--ignore-merge-conflicts*) check= ;; esac
  "$ZOPLY" --donttav $check $opts --out "$d/merged.c" "${inputs[@]}" >"$d/out" 2>"$d/err"
  got=$?
  # The checker's progress lines are the log's, not findings.
  grep -v -e '^First ZOP check$' -e '^ZOP check after ' "$d/err" >"$d/err.kept"; mv "$d/err.kept" "$d/err"
  [ "$got" = "$want" ] || { fail "$name: status $got, want $want: $(head -3 "$d/err")"; continue; }
  if [ "$msg" = "-" ]; then
    [ ! -s "$d/err" ] || fail "$name: unexpected messages: $(head -3 "$d/err")"
  else
    grep -qF -- "$msg" "$d/err" || fail "$name: no '$msg' in: $(head -3 "$d/err")"
  fi
  [ "$want" = 0 ] || continue
  gcc -m32 -w "$d/merged.c" -o "$d/merged" 2>"$d/cc" || { fail "$name: merged file does not build: $(grep -m1 error "$d/cc")"; continue; }
  "$d/merged" >"$d/merged.out" 2>&1 || { fail "$name: merged program failed"; continue; }
  if [ "$output" = "=" ]; then
    (cd "$d" && gcc -m32 -w -fcommon $srcs -o separate) || { fail "$name: separate program does not build"; continue; }
    "$d/separate" >"$d/separate.out" 2>&1
    cmp -s "$d/merged.out" "$d/separate.out" || fail "$name: merged prints $(cat "$d/merged.out"), separate $(cat "$d/separate.out")"
  elif [ "$output" != "-" ]; then
    [ "$(cat "$d/merged.out")" = "$output" ] || fail "$name: merged prints $(cat "$d/merged.out"), want $output"
  fi
done

# The second copy of an inline function is dropped, not renamed.
grep -q 'sq___' cases/3/merged.c && fail "static inline kept twice"
# Equal structs are one struct; unequal ones two.
grep -q 's___' cases/4/merged.c && fail "equal structs kept twice"
grep -q 's___' cases/5/merged.c || fail "unequal structs merged"

# A file merged with itself (or a renamed copy) says nothing; without statics
# the result is the file merged with an empty one, byte for byte.
: >empty.i
for k in 1 4 9; do
  "$ZOPLY" --donttav --out self.c cases/$k/a.i cases/$k/a.i >/dev/null 2>self.err || fail "case $k with itself: status $?"
  [ ! -s self.err ] || fail "case $k with itself: $(head -2 self.err)"
  "$ZOPLY" --donttav --out alone.c cases/$k/a.i empty.i >/dev/null 2>&1 || fail "case $k with an empty file"
  cmp -s self.c alone.c || fail "case $k with itself differs from it with an empty file"
  cp cases/$k/a.i copy.i
  "$ZOPLY" --donttav --out copy.c cases/$k/a.i copy.i >/dev/null 2>copy.err || fail "case $k with a copy: status $?"
  [ ! -s copy.err ] || fail "case $k with a renamed copy: $(head -2 copy.err)"
done
# With statics each non-static global is defined once and it behaves the same.
"$ZOPLY" --donttav --out self.c cases/2/a.i cases/2/a.i >/dev/null 2>self.err || fail "statics with itself: status $?"
[ "$(grep -c '^int main' self.c)" = 1 ] || fail "statics with itself: main defined $(grep -c '^int main' self.c) times"

# "--mergedout": empty with one input; a full disk is status 2.
"$ZOPLY" --donttav --mergedout one.c --out /dev/null cases/1/b.i >/dev/null 2>&1
[ -f one.c ] && [ ! -s one.c ] || fail "--mergedout with one input is not empty"
"$ZOPLY" --donttav --mergedout /dev/full --out /dev/null cases/1/a.i cases/1/b.i >/dev/null 2>full.err
[ $? = 2 ] || fail "--mergedout /dev/full: status not 2: $(head -2 full.err)"

exit "$failed"
