#!/usr/bin/env bash
# Inputs that once broke the front end, each with what must happen now:
# lexical errors at the end of the input are located, lexer failures are
# named, a __try in GCC code is reported once, printed attributes read back,
# unreadable lists are refused, deep nesting under a patch stops with a
# located error, and a failed run leaves no output file behind.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
cd "$tmp"

# run ARGS...: status in $st, standard error in err.
run() {
  "$ZOPLY" "$@" >out 2>err
  st=$?
}

# The end of the input inside a construct: a located syntax error, status 2,
# and no output file.
while IFS='|' read -r what src; do
  [ -z "$what" ] && continue
  printf '%b' "$src" > t.c
  rm -f o.c
  run --cabsonly o.c t.c
  [ "$st" = 2 ] || fail "$what: status $st"
  grep -qE "^t\.c\[[0-9]+:[0-9]+-[0-9]+\] : end of input inside $what\$" err || fail "$what: $(head -2 err)"
  [ ! -e o.c ] || fail "$what: o.c left behind"
done <<'CASES'
a comment|int x; /* no end
a string literal|char *s = "abc
a string literal|char *s = L"abc\\\\
a character literal|int c = 'a
a directive|int x;\n#
a line directive|int x;\n# 7
a #pragma line|int x;\n#pragma weak x
a __pragma argument|int x; __pragma(pack(1)
CASES

# A line directive whose file name no quote closes: a located error.
for src in 'int x;\n# 1 "abc\nint y;\n' 'int x;\n# 1 "abc'; do
  printf '%b' "$src" > t.c
  run --cabsonly o.c t.c
  [ "$st" = 2 ] && grep -qE '^t\.c\[[0-9]+:[0-9]+-[0-9]+\] : Unterminated file name in a line directive$' err ||
    fail "unterminated file name: status $st: $(head -2 err)"
done

# A failure inside a string literal is named as the lexer's internal error.
printf 'char *s = "\\q";\n' > q.c
run --cabsonly o.c q.c
[ "$st" = 2 ] && grep -q '^Fatal error: exception Clexer.InternalError("str: ' err || fail "internal error: $(cat err)"

# A file name from a line directive keeps every byte, a NUL included.
printf '# 1 "a\0b.c"\nint y = ;\n' > nul.c
run --cabsonly o.c nul.c
tr '\0' '@' < err | grep -qF 'a@b.c[1:9-10] : syntax error' || fail "NUL in a file name: $(tr '\0' '@' < err)"

# One __try in GCC code: one report, the braces around it survive, and the
# run ends with the parse errors of the file, not a fatal parse error.
printf 'void f(void) { { { __try {} __except(1) {} } } }\nint after;\n' > try.c
run --cabsonly o.c try.c
[ "$(grep -c 'try/except in GCC code' err)" = 1 ] || fail "__try reports: $(cat err)"
grep -q 'There were parsing errors in try.c' err && ! grep -q 'Parse error' err || fail "__try: $(cat err)"

# Attributes print as text that reads back to the same print.
printf 'void __attribute__(()) foo();\nint __attribute__(()) x;\nint $a;\nstruct __attribute__(()) s { int m __attribute__(()); } v;\n' > attr.c
run --cabsonly a1.c attr.c
[ "$st" = 0 ] || fail "attributes: status $st: $(cat err)"
run --cabsonly a2.c a1.c
[ "$st" = 0 ] && cmp -s a1.c a2.c || fail "attributes do not read back: $(cat a1.c) / $(cat err)"

# A list of extra files that opens but cannot be read is an error.
mkdir listdir
printf 'int x;\n' > a.c
run --extrafiles listdir --cabsonly o.c a.c
[ "$st" = 2 ] && grep -q 'Cannot read extra file: listdir' err || fail "--extrafiles DIR: status $st: $(cat err)"

# Nesting under a patch: moderate depth is patched like the file without
# the patch prints; past the nesting limit a located error, never a signal.
printf '@transformExpr { f(@expr(x)) } to { g(@expr(x)) }\n' > e.patch
python3 - <<'PY'
shapes = {
    "blocks": lambda n: "void f(void) " + "{" * n + "}" * n,
    "ifs": lambda n: "void f(int a) { " + "if (a) " * n + "; }",
    "casts": lambda n: "int f(int a) { return " + "(int)" * n + "a; }",
    "stars": lambda n: "int " + "*" * n + "p;",
    "braces": lambda n: "int x = " + "{" * n + "0" + "}" * n + ";",
    "members": lambda n: "struct {" * n + " int x;" + " } f;" * (n - 1) + " } v;",
    "typeofs": lambda n: "int x; " + "__typeof__(" * n + "x" + ")" * n + " y;",
}
deep = {"blocks": 20000, "ifs": 10000}
for name, make in shapes.items():
    open(f"{name}.c", "w").write(make(1000) + "\n")
    open(f"{name}_deep.c", "w").write(make(deep.get(name, 100000)) + "\n")
PY
for name in blocks ifs casts stars braces members typeofs; do
  run --cabsonly plain.c "$name.c"
  [ "$st" = 0 ] || fail "$name: without the patch, status $st"
  run --patchFile e.patch --cabsonly patched.c "$name.c"
  [ "$st" = 0 ] && cmp -s plain.c patched.c || fail "$name: with the patch, status $st: $(head -2 err)"
  rm -f o.c
  run --patchFile e.patch --cabsonly o.c "${name}_deep.c"
  [ "$st" = 2 ] && grep -qE "^Error: ${name}_deep\.c:1: nesting deeper than" err || fail "${name}_deep: status $st: $(head -2 err)"
  [ ! -e o.c ] || fail "${name}_deep: partial o.c left behind"
done

# A failed run leaves the older file at an output's name as it was and makes
# no new one.
printf 'int x;\nint y = ;\n' > bad.c
echo old > o.c
run --cabsonly o.c bad.c
[ "$st" = 2 ] && [ "$(cat o.c)" = old ] || fail "syntax error: status $st, o.c holds $(cat o.c 2>&1)"
rm -f z.c
run --out z.c bad.c
[ "$st" = 2 ] && [ ! -e z.c ] || fail "--out after a failed run: status $st"

[ "$failed" = 0 ] && echo OK
exit "$failed"
