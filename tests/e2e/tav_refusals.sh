#!/usr/bin/env bash
# What a cps function cannot hold is refused by the thread translation with
# a located error (NAME.c:LINE:) and status 2, in every mode, never with
# output that gcc refuses or a program that reads lost storage.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"
skip_unless_built

prelude='struct tav_continuation; typedef void tav_function(void);
extern __attribute__((cps)) void tav_yield(void);'

# name | the message (a fixed string) | the file; "@" in a file is a line break.
table=$(cat <<'EOF2'
variadic|variadic cps function sum is not supported|__attribute__((cps)) int sum(int n, ...) { tav_yield(); return n; }
unprototyped|a cps function without a prototype called with arguments|extern __attribute__((cps)) int knr();@__attribute__((cps)) void t(void) {@ knr(1, 2); }
extra_args|a cps function called with more arguments than it names|extern __attribute__((cps)) int sum(int n, ...);@int g;@__attribute__((cps)) void t(void) {@ sum(2, g, 3); }
through_pointer|a cps function without a prototype called with arguments|typedef __attribute__((cps)) int oldfn();@__attribute__((cps)) int add(int a, int b) { return a + b; }@__attribute__((cps)) void t(void) { oldfn *f = (oldfn *)add;@ f(3, 4); }
vla|variable-length arrays and alloca are not supported in cps functions|__attribute__((cps)) void t(int n) {@ int a[n];@ a[0] = 1; tav_yield(); a[0]++; }
alloca|variable-length arrays and alloca are not supported in cps functions|__attribute__((cps)) void t(int n) {@ char *m = __builtin_alloca(n);@ m[0] = 1; tav_yield(); }
spawned_vla|variable-length arrays and alloca are not supported in cps functions|void t(int n) {@ tav_spawn { int a[n];@ a[0] = n; tav_yield(); } }
EOF2
)

while IFS='|' read -r name msg code; do
  for mode in "" "--etav" "--goto 0"; do
    d=$tmp/$name${mode// /}
    mkdir -p "$d"
    { echo "$prelude" | tr -d '\n'; echo; printf '%s\n' "$code" | tr '@' '\n'; } > "$d/$name.c"
    # shellcheck disable=SC2086
    (cd "$d" && "$ZOPLY" $mode --out out.c "$name.c" > log 2>&1)
    rc=$?
    if [ $rc -ne 2 ]; then
      fail "$name $mode: status $rc, not 2"
    elif ! grep -qF -- "$msg" "$d/log"; then
      fail "$name $mode: no message \"$msg\""
      head -5 "$d/log" >&2
    elif ! grep -qE "$name\.c:[0-9]+: " "$d/log"; then
      fail "$name $mode: the message is not located"
    fi
  done
done <<< "$table"
exit "$failed"
