#!/usr/bin/env bash
# Bad input for elaboration: one small file per error of statements, thread
# statements, function definitions and expressions (a loop or switch around
# a nested definition is not the definition's own), each of which must stop
# the run with status 2 and a message located in the file (NAME.c:LINE:),
# never with a signal; torture files with one declaration deleted end with
# status 0 or with such a message; and "--nozop" captures the printed
# definition without touching the working directory.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
build=${ZOPLY_BUILD_DIR:-$here/../../build}

printf 'int main(void) { return 0; }\n' > "$tmp/road.c"
if ! "$ZOPLY" --donttav --out "$tmp/road.out.c" "$tmp/road.c" >/dev/null 2>&1; then
  echo "SKIP: zoply does not write elaborated files yet"
  exit 77
fi

threads='typedef struct tav_pool tav_pool; extern tav_pool *tav_default_threadpool;
extern __attribute__((cps)) tav_pool *tav_link(tav_pool *pool);'

# name | the message (a fixed string) | the file; "@" in a file is a line break.
table=$(cat <<'EOF'
switch_double|Switch on a non-integer expression.|int f(double d) {@ switch (d) { case 1: return 1; }@ return 0; }
case_call|Case statement with a non-constant|int g(void); int f(int a) {@ switch (a) { case g(): return 1; }@ return 0; }
asm_output|Expected lval for ASM outputs|void f(int i) {@ __asm__("" : "=r"(i + 1)); }
break_outside|break outside of a loop or switch|void f(void) {@ break; }
continue_outside|continue not in a loop|void f(int a) {@ switch (a) { case 1: continue; } }
label_missing|Label nope not found|void f(void) {@ goto nope; }
two_definitions|There is a definition already for f|int f(void) { return 1; }@int f(void) { return 2; }
THREADS link_break|break is forbidden in attached and|void f(tav_pool *p) { while (1) {@ tav_linked (p) { break; } } }
THREADS link_continue|continue is forbidden in attached and|void f(tav_pool *p) { while (1) {@ tav_linked (p) { continue; } } }
THREADS link_label|Labels forbidden inside detached and attached block (at link_label.c:4).|void f(tav_pool *p) {@ tav_linked (p) {@ l: ; } }
THREADS link_goto|Goto forbidden inside detached and attached block (at link_goto.c:4).|void f(tav_pool *p) {@ tav_linked (p) {@ goto out; }@ out: ; }
THREADS link_compgoto|Computed gotos forbidden inside detached and attached block|void f(tav_pool *p) { void *w = &&out;@ tav_linked (p) { goto *w; }@ out: ; }
THREADS link_nested|Internal function g forbidden inside an attached or detached block|void f(tav_pool *p) {@ tav_linked (p) { int g(void) { return 1; } } }
no_link|tav_link not found|typedef struct tav_pool tav_pool; extern tav_pool *tav_default_threadpool;@void f(tav_pool *p) { tav_linked (p) { } }
no_pool|tav_default_threadpool not found|typedef struct tav_pool tav_pool; tav_pool *tav_link(tav_pool *);@void f(tav_pool *p) { tav_linked (p) { } }
spawn_break|break outside of a loop or switch|void f(void) { while (1) {@ tav_spawn { break; } } }
nested_continue|continue not in a loop|void f(void) { for (;;) {@ void g(void) { continue; }@ g(); } }
MSVC try_case|Try statements cannot contain switch cases|int f(int a) {@ switch (a) { __try { case 1: a = 2; } __finally { } }@ return a; }
MSVC except_stmt|Except expression contains unexpected statement|int g(void); int f(int a) {@ __try { a = 2; } __except (a ? g() : 3) { }@ return a; }
MSVC except_many|Except expression contains too many statements|int g(void); int f(int a) {@ __try { a = 2; } __except ((a ? g() : 3), (a ? 3 : g())) { }@ return a; }
unknown_var|Cannot resolve variable nosuch.|int f(void) {@ return nosuch + 1; }
tilde_double|Unary ~ on a non-integral type|int f(double d) {@ return ~d; }
mod_double|% operator on a non-integer type|int f(double d) {@ return d % 2; }
call_int|Unexpected type of the called function i: int|int f(int i) {@ return i(3); }
deref_int|Expecting a pointer type in *.|int f(int i) {@ return *i; }
index_int|Expecting a pointer type in index|int f(int i) {@ return i[2]; }
addr_const|Unexpected operand for addrof|int *f(void) {@ return &3; }
field_int|expecting a struct with field m|int f(int i) {@ return i.m; }
arrow_int|expecting a pointer to a struct|int f(int i) {@ return i->m; }
incr_const|Unexpected operand for prefix -- or ++|void f(void) {@ ++3; }
assign_call|Invalid left operand for ASSIGN|int g(void); void f(void) {@ g() = 1; }
gnu_body|Cannot find COMPUTATION in GNU.body|int f(void) {@ return ({ int t; }); }
deep_index|Expression nested more than 3000 levels deep|DEEP
deep_question|Conditional expression nested more than 3000 levels deep|CHAIN
unknown_builtin|Call of __builtin_nosuch, a compiler builtin that zoply does not know|int f(int i) {@ return __builtin_nosuch(i); }
unknown_atomic|Call of __atomic_nosuch, a compiler builtin that zoply does not know|void f(int *p) {@ __atomic_nosuch(p, 0); }
EOF
)

deep=$(python3 -c 'n = 1500; print("int a[4]; int f(void) {@ return " + "a[" * n + "0" + "]" * n + "; }")')
# A right-nested chain of conditionals kept as a value (generated code writes
# them): each link nests in the one above.
chain=$(python3 -c 'n = 20000; print("int a; int f(void) {@ return " + "a ? 1 : " * n + "0; }")')

while IFS='|' read -r name msg code; do
  prelude=""
  opt=()
  case $name in THREADS\ *) prelude=$threads; name=${name#THREADS } ;; esac
  case $name in MSVC\ *) opt=(--MSVC); name=${name#MSVC } ;; esac
  [ "$code" = DEEP ] && code=$deep
  [ "$code" = CHAIN ] && code=$chain
  mkdir -p "$tmp/c/$name"
  if [ -n "$prelude" ]; then
    { echo "$prelude" | tr -d '\n'; echo; printf '%s\n' "$code" | tr '@' '\n'; } > "$tmp/c/$name/$name.c"
  else
    { echo "/* $name */"; printf '%s\n' "$code" | tr '@' '\n'; } > "$tmp/c/$name/$name.c"
  fi
  (cd "$tmp/c/$name" && "$ZOPLY" --donttav "${opt[@]}" --out out.c "$name.c" > log 2>&1)
  rc=$?
  log=$tmp/c/$name/log
  if [ $rc -ge 128 ]; then
    fail "$name: killed by signal $((rc - 128))"
  elif [ $rc -ne 2 ]; then
    fail "$name: status $rc, not 2"
  elif ! grep -qF -- "$msg" "$log"; then
    fail "$name: no message \"$msg\""
    head -5 "$log" >&2
  elif ! grep -qE "$name\.c(:[0-9]+|\[[0-9]+:)" "$log"; then
    fail "$name: the message is not located"
  elif [ -s "$tmp/c/$name/out.c" ]; then
    # The output is opened with the options; a failed run leaves it empty.
    fail "$name: the output file holds something"
  fi
done <<< "$table"

# The two refusals whose message breaks its line carry ten blanks after it.
grep -qxF '          detached blocks (at link_break.c:3).' "$tmp/c/link_break/log" ||
  fail "link_break: the second line of the message is not ten blanks and its end"

# "--nozop": the printed definition is captured privately. A file of the
# old fixed name planted in the working directory (here a link to a file
# that must not change) is neither written nor read.
mkdir -p "$tmp/nz"
printf 'int a;\nint b = 2;\n' > "$tmp/nz/in.c"
printf 'precious\n' > "$tmp/precious"
ln -s "$tmp/precious" "$tmp/nz/__temp_cabs"
(cd "$tmp/nz" && "$ZOPLY" --donttav --nozop 2 --out out.c in.c > log 2>&1) || fail "nozop: zoply failed"
[ "$(cat "$tmp/precious")" = precious ] || fail "nozop: the planted link's target was changed"
grep -q 'int b = 2' "$tmp/nz/out.c" || fail "nozop: the definition's text is not in the output"
[ "$(ls "$tmp/nz" | sort | tr '\n' ' ')" = "__temp_cabs in.c log out.c " ] ||
  fail "nozop: the working directory holds $(ls "$tmp/nz" | tr '\n' ' ')"

# "--verbose" announces the conversion of a file, once; without it nothing.
printf 'int a;\n' > "$tmp/v.c"
"$ZOPLY" --verbose --donttav --out "$tmp/v.out.c" "$tmp/v.c" > "$tmp/v.log" 2>&1 || fail "verbose: zoply failed"
[ "$(grep -cx 'Converting CABS->ZOP' "$tmp/v.log")" = 1 ] || fail "verbose: not one line Converting CABS->ZOP"
"$ZOPLY" --donttav --out "$tmp/v.out.c" "$tmp/v.c" > "$tmp/v.log" 2>&1 || fail "quiet: zoply failed"
! grep -q 'Converting' "$tmp/v.log" || fail "quiet: the conversion is announced without --verbose"

# Torture files with one top-level declaration deleted: elaborated, or
# refused with a located error; never a signal or another status.
corpus=$build/torture/execute
if [ -d "$corpus" ]; then
  n=0
  for src in $(ls "$corpus"/*.c | awk 'NR % 40 == 1'); do
    b=$(basename "$src" .c)
    gcc -m32 -E -P -w -include "$here/cparser_prelude.h" -I "$corpus" "$src" -o "$tmp/$b.i" 2>/dev/null || continue
    # The first declaration at file level that stands on one line.
    python3 - "$tmp/$b.i" "$tmp/del/$b.c" <<'EOF' || continue
import os, sys
lines = open(sys.argv[1]).read().split("\n")
depth = 0
for k, l in enumerate(lines):
    s = l.strip()
    if depth == 0 and s.endswith(";") and "(" in s and "{" not in s and "}" not in s and not s.startswith("typedef"):
        del lines[k]
        os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
        open(sys.argv[2], "w").write("\n".join(lines))
        sys.exit(0)
    depth += l.count("{") - l.count("}")
sys.exit(1)
EOF
    n=$((n + 1))
    (cd "$tmp/del" && timeout 20 "$ZOPLY" --donttav --out "$b.out.c" "$b.c" > "$b.log" 2>&1)
    rc=$?
    if [ $rc -ge 124 ]; then
      fail "deleted declaration in $b: status $rc"
    elif [ $rc -ne 0 ] && { [ $rc -ne 2 ] || ! grep -qE "$b\.c(:[0-9]+|\[[0-9]+:)" "$tmp/del/$b.log"; }; then
      fail "deleted declaration in $b: status $rc without a located error"
      head -3 "$tmp/del/$b.log" >&2
    fi
  done
  [ $n -gt 10 ] || fail "only $n torture files had a declaration to delete"
else
  echo "note: no torture corpus at $corpus; the deleted-declaration runs are left out"
fi
exit "$failed"
