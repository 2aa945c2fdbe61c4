#!/usr/bin/env bash
# Inputs built to break a front end: very deep nesting and very long lists.
# Each must either go through "--cabsonly" (and the printed C must compile)
# or stop with a located error and status 1 or 2; never a signal, and in
# time linear in its size (the whole script runs in seconds).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'EOF'
import sys
d = sys.argv[1]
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
EOF

# gcc recurses on deep expressions: give it the largest stack allowed.
ulimit -s unlimited 2>/dev/null || ulimit -s "$(ulimit -H -s)" 2>/dev/null || true

fail=0
for name in parens sum blocks elseif stars strings init elseif_small stars_small \
  members declparens arrays funptrs typeofs members_small declparens_small arrays_small \
  funptrs_small typeofs_small longstring longcomment linecomment; do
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
    # A stop is acceptable only with a located message: file[line:first-last].
    if grep -qE "$name\.c\[[0-9]+:[0-9]+-[0-9]+\]" "$tmp/$name.log"; then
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
exit $fail
