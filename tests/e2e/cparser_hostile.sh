#!/usr/bin/env bash
# Inputs built to break a front end: very deep nesting and very long lists.
# Each must either go through "--cabsonly" (and the printed C must compile)
# or stop with a located error and status 1 or 2; never a signal, and in
# time linear in its size (the whole script runs in seconds). The same holds
# for the whole road with the thread translation off ("--donttav --out"),
# whose output must compile where the printed C does. bench/pipeline.sh
# shows the growth of the time with the input.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The sanitized binary is many times slower: it elaborates smaller lists.
build=${ZOPLY_BUILD_DIR:-$(dirname "$0")/../../build}
lists=100000
case "$build" in *asan*) lists=10000 ;; esac

python3 - "$tmp" "$lists" <<'EOF'
import sys
d = sys.argv[1]
lists = int(sys.argv[2])
def w(name, text):
    with open(f"{d}/{name}.c", "w") as f:
        f.write(text)
def elseif(n):
    return ("int f(int a) { if (a == 0) return 0;"
            + "".join(f" else if (a == {i}) return {i % 7};\n" for i in range(1, n))
            + " else return -1; }\n")
n = 100000
w("parens", "int f(int a) { return " + "(" * n + "a" + ")" * n + "; }\n")
w("sum", "int f(int a) { return a" + "+a" * 999999 + "; }\n")
w("blocks", "void f(void) " + "{" * 20000 + "}" * 20000 + "\n")
w("elseif", elseif(50000))
w("stars", "int " + "*" * 100000 + "p;\n")
w("strings", "char *s = " + "\n".join(['"ab"'] * 200000) + ";\n")
w("init", "int a[] = {" + ",\n".join(str(i % 100) for i in range(1000000)) + "};\n")
# Nesting inside declarations and types: members, declarators, typeof.
def members(n):
    return "struct {" * n + " int x;" + " } f;" * (n - 1) + " } v;\n"
def declparens(n):
    return "int " + "(" * n + "x" + ")" * n + ";\n"
def arrays(n):
    return "int a" + "[1]" * n + ";\n"
def funptrs(n):
    return "int " + "(*" * n + "f" + ")(void)" * n + ";\n"
def typeofs(n):
    return "int x; " + "__typeof__(" * n + "x" + ")" * n + " y;\n"
for name, make, n in [("members", members, 100000), ("declparens", declparens, 200000),
                      ("arrays", arrays, 200000), ("funptrs", funptrs, 200000),
                      ("typeofs", typeofs, 50000)]:
    w(name, make(n))
    w(name + "_small", make(500))
# One token of several megabytes: the lexer's time stays linear in it.
w("longstring", 'char *s = "' + "a" * 4000000 + '";\n')
w("longcomment", "int x; /*" + " " * 4000000 + "*/\n")
w("linecomment", "int x; //" + "c" * 4000000 + "\n")
# gcc itself takes minutes on the long else-if chain and the long pointer
# chain; smaller inputs of the same shape show that the printed C compiles.
w("elseif_small", elseif(2000))
w("stars_small", "int " + "*" * 2000 + "p;\n")
# Long lists that elaboration turns into long lists: stacked case labels,
# calls that each need a temporary, chains of conditions, commas and
# arguments, blocks that each declare the same name.
w("cases", "int f(int a) {\n  switch (a) {\n" + "".join(f"  case {i}:\n" for i in range(lists))
  + "    return 1;\n  }\n  return 0;\n}\n")
w("calls", "int g(int);\nint f(void) {\n  int s = 0;\n"
  + "".join(f"  s = s + g({i});\n" for i in range(lists)) + "  return s;\n}\n")
w("ands", "int f(int a, int b) { return a" + " && b" * lists + "; }\n")
w("ors", "int f(int a, int b) { if (a" + " || b" * lists + ") return 1; return 0; }\n")
# Each call in a chain of || nests the rest in an else-branch after it: the
# printed C indents no further than a fixed column, so its size stays linear.
w("orcalls", "int g(int);\nint f(int a) { if (a" + "".join(f" || g({i})" for i in range(lists))
  + ") return 1; return 0; }\n")
w("commas", "int f(int a, int b) { return (a" + ", b" * lists + "); }\n")
w("args", "int g(int, ...);\nint f(int a) { return g(a" + ", a" * lists + "); }\n")
w("sameblocks", "int f(void) {\n  int s = 0;\n"
  + "".join(f"  {{ int x = {i}; s += x; }}\n" for i in range(lists)) + "  return s;\n}\n")
EOF

# gcc recurses on deep expressions: give it the largest stack allowed.
ulimit -s unlimited 2>/dev/null || ulimit -s "$(ulimit -H -s)" 2>/dev/null || true

# A stop is acceptable only with a located message: file[line:first-last]
# from the parser, file:line from elaboration.
located() { grep -qE "$1\.c(\[[0-9]+:[0-9]+-[0-9]+\]|:[0-9]+:)" "$2"; }

all="parens sum blocks elseif stars strings init elseif_small stars_small
  members declparens arrays funptrs typeofs members_small declparens_small arrays_small
  funptrs_small typeofs_small longstring longcomment linecomment"
fail=0
for name in $all; do
  in="$tmp/$name.c"
  out="$tmp/$name.out.c"
  set +e
  "$ZOPLY" --cabsonly "$out" "$in" >"$tmp/$name.log" 2>&1
  rc=$?
  set -e
  if [ $rc -eq 0 ]; then
    # The printed text parses again to the same text...
    "$ZOPLY" --cabsonly "$tmp/$name.out2.c" "$out" >/dev/null 2>&1 || true
    if ! cmp -s "$out" "$tmp/$name.out2.c"; then
      echo "FAIL $name: printing the printed text again changes it"
      fail=1
      continue
    fi
    # ... and compiles, except where gcc needs minutes for it.
    case $name in
      elseif | stars | members | declparens | arrays | funptrs | typeofs)
        echo "ok   $name: printed, and printed again the same"
        continue
        ;;
    esac
    if ! gcc -fsyntax-only -w -x c "$out" 2>"$tmp/$name.cc"; then
      echo "FAIL $name: the printed C does not compile"
      head -3 "$tmp/$name.cc"
      fail=1
    else
      echo "ok   $name: printed and compiled"
    fi
  elif [ $rc -eq 1 ] || [ $rc -eq 2 ]; then
    if located "$name" "$tmp/$name.log"; then
      echo "ok   $name: stopped with a located error (status $rc)"
    else
      echo "FAIL $name: status $rc without a located error"
      head -3 "$tmp/$name.log"
      fail=1
    fi
  else
    echo "FAIL $name: status $rc"
    head -3 "$tmp/$name.log"
    fail=1
  fi
done

# The whole road. gcc builds (-m32, the machine model's target) what it
# compiled above, and the outputs of the long lists elaboration makes.
gcc -m32 -fsyntax-only -x c /dev/null 2>/dev/null && m32=1 || m32=0
# Sanitized, the largest of the front end's inputs are left to the plain run.
road=$all
case "$build" in *asan*) road="elseif_small stars_small members declparens arrays funptrs typeofs
  members_small declparens_small arrays_small funptrs_small typeofs_small" ;; esac
for name in $road cases calls ands ors orcalls commas args sameblocks; do
  in="$tmp/$name.c"
  out="$tmp/$name.zop.c"
  set +e
  "$ZOPLY" --donttav --out "$out" "$in" >"$tmp/$name.zlog" 2>&1
  rc=$?
  set -e
  if [ $rc -eq 0 ] && [ "$(stat -c %s "$out")" -gt $((400 * $(stat -c %s "$in") + 8000000)) ]; then
    echo "FAIL $name: the output is $(stat -c %s "$out") bytes"
    fail=1
  elif [ $rc -eq 0 ]; then
    # gcc needs minutes or all memory for the conditions of long && and ||
    # chains, which become nested ifs.
    case $name in
      elseif | stars | members | declparens | arrays | funptrs | typeofs | ands | ors | orcalls)
        echo "ok   $name: elaborated"
        continue
        ;;
    esac
    if [ $m32 -eq 0 ]; then
      echo "ok   $name: elaborated (no gcc -m32 to compile it)"
    elif ! gcc -m32 -fsyntax-only -w -x c "$out" 2>"$tmp/$name.zcc"; then
      echo "FAIL $name: the elaborated C does not compile"
      head -3 "$tmp/$name.zcc"
      fail=1
    else
      echo "ok   $name: elaborated and compiled"
    fi
  elif { [ $rc -eq 1 ] || [ $rc -eq 2 ]; } && located "$name" "$tmp/$name.zlog"; then
    echo "ok   $name: elaboration stopped with a located error (status $rc)"
  else
    echo "FAIL $name: elaboration ended with status $rc"
    head -3 "$tmp/$name.zlog"
    fail=1
  fi
done
exit $fail
