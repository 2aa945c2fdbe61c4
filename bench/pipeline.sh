#!/usr/bin/env bash
# Whole-pipeline benchmark: "zoply --donttav --out" (parse, elaborate, merge,
# print) against "gcc -m32 -fsyntax-only" on bench/frontend.sh's input, then the
# growth of the run on generated inputs: each shape at N and at 2N, whose
# time ratio should stay near 2 (renaming, joining and labelling are linear).
#
#   bench/pipeline.sh [file.i] [runs]
#
# Prints the best processor time and the peak resident memory of each run
# and their ratios. Measured on the default input (150,000 lines, most of
# them tables of constants), best of 9 on a loaded machine: user time 0.28 s
# against gcc's 0.31 s, user and system 0.36 s against 0.34 s (0.53 s
# against 0.42 s under a heavier load, zoply's page faults costing more
# system time), and 81 MB against 61 MB, 1.3 times the memory; the parsed
# file is dropped definition by definition as it is elaborated. Before the
# printer wrote plain table elements directly and the parser took the
# binary operators by precedence: user 0.39 s, user and system 0.44 s.
# Since integer literals skip the general expression road, a table's
# elements share their brace level's node, the pre-initialiser tree is
# bump-allocated, constants are 24 bytes and casts of table elements print
# directly (2,870 million instructions to 1,812 million, the front end's
# interned names included): user 0.20 s against gcc's 0.36 s (0.56 times;
# 0.33 s before), user and system 0.27 s against 0.40 s, 61 MB against 61 MB
# (medians of 9 runs pinned to one core, alternating with gcc, load 22).
# The default road
# (thread translation on, no cps code in this input) adds its stages: they
# took 0.19 s and 29 MB on a quiet machine (1,205 million instructions,
# 24% of the run) before their walks kept to statements and function bodies
# and stopped allocating per element of a table; then 276 million
# instructions (12% of a run of 2,324 million; user time 0.37-0.40 s against
# gcc's 0.31-0.34 s), each walk of the whole file missing the cache. Since the
# stages that the file gives nothing to change skip their walks (no cps mark,
# no nested function: 15 of the 18) and the removal of unused declarations
# walks neither a table's plain entries nor the expressions of functions for
# label addresses when none exists: 53 million instructions, the run 2,101
# million against --donttav's 2,067 million; user time 0.27 s against gcc's
# 0.41 s and --donttav's 0.28 s (before: 0.35 s; medians of 9 runs pinned to
# one core, alternating with gcc, on a heavily loaded machine). No memory
# over --donttav.
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
runs=${2:-3}

input=${1:-}
if [ -z "$input" ]; then
  big_input "$tmp/input.i"
  input=$tmp/input.i
fi
echo "input: $input ($(wc -l < "$input") lines, $(wc -c < "$input") bytes)"

read -r zt zm < <(best_of "$runs" "$zoply" --donttav --out "$tmp/out.c" "$input")
read -r dt dm < <(best_of "$runs" "$zoply" --out "$tmp/out.c" "$input")
read -r gt gm < <(best_of "$runs" gcc -m32 -fsyntax-only -w -x c "$input")
printf '%-28s %8s s %10s KB\n' "zoply --donttav --out" "$zt" "$zm" "zoply --out (default)" "$dt" "$dm" \
  "gcc -m32 -fsyntax-only" "$gt" "$gm"
awk -v zt="$zt" -v dt="$dt" -v gt="$gt" -v zm="$zm" -v dm="$dm" -v gm="$gm" 'BEGIN {
  printf "processor time zoply/gcc: %.2f (target at most 1)   peak memory zoply/gcc: %.2f (target at most 1.5)\n", (gt > 0 ? zt / gt : 0), zm / gm
  printf "default road: time/gcc %.2f (target at most 1), memory over --donttav %+d KB\n", (gt > 0 ? dt / gt : 0), dm - zm }'

# Generated shapes at N and 2N: stacked case labels, calls that each need a
# temporary, blocks that each declare the same name, long else-if chains.
python3 - "$tmp" <<'PY'
import sys
d = sys.argv[1]
def w(name, text):
    with open(f"{d}/{name}.c", "w") as f:
        f.write(text)
for n in (50000, 100000):
    w(f"cases{n}", "int f(int a) {\n  switch (a) {\n" + "".join(f"  case {i}:\n" for i in range(n))
      + "    return 1;\n  }\n  return 0;\n}\n")
    w(f"calls{n}", "int g(int);\nint f(void) {\n  int s = 0;\n"
      + "".join(f"  s = s + g({i});\n" for i in range(n)) + "  return s;\n}\n")
    w(f"blocks{n}", "int f(void) {\n  int s = 0;\n"
      + "".join(f"  {{ int x = {i}; s += x; }}\n" for i in range(n)) + "  return s;\n}\n")
    w(f"temps{n}", "int f(int x, int y) {\n  int s = 0;\n"
      + "".join(f"  s = s + (x + {i}) * (y - {i});\n" for i in range(n)) + "  return s;\n}\n")
    w(f"elseif{n}", "int f(int a) { if (a == 0) return 0;"
      + "".join(f" else if (a == {i}) return {i % 7};\n" for i in range(1, n)) + " else return -1; }\n")
PY
# "temps": the three-address pass makes three temporaries per line in one
# function, each named after a look at the function's names (an index: a
# scan of them all took 85 s at N against 1.3 s).
for shape in cases calls blocks elseif temps; do
  extra=()
  [ "$shape" = temps ] && extra=(--dosimplify)
  read -r t1 m1 < <(best_of "$runs" "$zoply" --donttav "${extra[@]}" --out "$tmp/o.c" "$tmp/${shape}50000.c")
  read -r t2 m2 < <(best_of "$runs" "$zoply" --donttav "${extra[@]}" --out "$tmp/o.c" "$tmp/${shape}100000.c")
  awk -v s="$shape" -v t1="$t1" -v t2="$t2" -v m1="$m1" -v m2="$m2" \
    'BEGIN { printf "%-8s N: %6.2f s %8d KB   2N: %6.2f s %8d KB   time 2N/N: %.2f\n", s, t1, m1, t2, m2, (t1 > 0 ? t2 / t1 : 0) }'
done
