#!/usr/bin/env bash
# Elaboration against the compiler: each program of tests/e2e/elab/ is built
# with gcc (the built-in machine model: -m32)
# directly and from zoply's output (the thread translation
# off), under the default options and under each option that changes how
# code is elaborated; both programs must print the same and end with the
# same status.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.bash"

skip_unless_built --donttav
skip_without_m32

# The built-in machine model.
cc="-m32"
# "@whole" is the default road, the thread translation and its removal of
# unused declarations included.
optionSets=("" "--useLogicalOperators" "--disallowDuplication" "--forceRLArgEval" "--noLowerConstants" "@whole")

for src in "$here"/elab/*.c; do
  b=$(basename "$src" .c)
  gcc $cc -E -w "$src" -o "$tmp/$b.i" || { fail "$b: gcc -E"; continue; }
  gcc $cc -w "$tmp/$b.i" -o "$tmp/$b.orig" || { fail "$b: the original does not build"; continue; }
  "$tmp/$b.orig" > "$tmp/$b.expected" 2>&1
  want=$?
  sets=("${optionSets[@]}")
  # Computed gotos kept as such too, where every label address is taken in
  # the label's own function: gnu.c takes one of the enclosing function's in
  # a nested function, which only the numbered dispatch can reach.
  [ "$b" = stmts ] && sets+=("--useComputedGoto")
  for opts in "${sets[@]}"; do
    tag="$b${opts:+ $opts}"
    read -ra extra <<< "$opts"
    if [ "$opts" = @whole ]; then extra=(); else extra=(--donttav "${extra[@]}"); fi
    if ! "$ZOPLY" "${extra[@]}" --out "$tmp/$b.out.c" "$tmp/$b.i" > "$tmp/$b.log" 2>&1; then
      fail "$tag: zoply failed"
      head -20 "$tmp/$b.log" >&2
      continue
    fi
    if ! gcc $cc -w "$tmp/$b.out.c" -o "$tmp/$b.new" 2> "$tmp/$b.gcc"; then
      fail "$tag: the output does not build"
      head -20 "$tmp/$b.gcc" >&2
      continue
    fi
    "$tmp/$b.new" > "$tmp/$b.actual" 2>&1
    got=$?
    [ "$got" -eq "$want" ] || fail "$tag: status $got, the original ends with $want"
    if ! cmp -s "$tmp/$b.expected" "$tmp/$b.actual"; then
      fail "$tag: the output differs"
      diff "$tmp/$b.expected" "$tmp/$b.actual" | head -20 >&2
    fi
  done
done
# A local table with values far apart is zeroed by loops, not by one
# assignment per element: the output stays the size of the input's.
printf 'int f(int i) { int g[200000] = {[3] = 1, [199999] = 2}; return g[i]; }\n' > "$tmp/sparse.c"
if "$ZOPLY" --donttav --out "$tmp/sparse.out.c" "$tmp/sparse.c" > /dev/null 2>&1; then
  size=$(wc -c < "$tmp/sparse.out.c")
  [ "$size" -lt 200000 ] || fail "sparse: the output of a sparse local table has $size bytes"
else
  fail "sparse: zoply failed"
fi
# A table at file level with one value far out is written with a
# designator: the output stays the size of the input's and builds as the
# same object.
printf 'int g[] = { [50000000] = 1 };\nstruct { int a[1000000]; int b; } h = { .b = 2 };\nint f(void) { static int s[9000000] = { [8999999] = 3 }; return s[8999999]; }\nint n = sizeof g / sizeof *g;\n' > "$tmp/huge.c"
if "$ZOPLY" --donttav --out "$tmp/huge.out.c" "$tmp/huge.c" > /dev/null 2>&1; then
  size=$(wc -c < "$tmp/huge.out.c")
  [ "$size" -lt 200000 ] || fail "huge: the output of a sparse file-level table has $size bytes"
  grep -q 'g\[50000001\]' "$tmp/huge.out.c" || fail "huge: the table does not keep its length"
  gcc $cc -w -c "$tmp/huge.out.c" -o "$tmp/huge.o" || fail "huge: the output does not build"
else
  fail "huge: zoply failed"
fi
exit "$failed"
