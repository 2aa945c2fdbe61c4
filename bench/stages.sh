#!/usr/bin/env bash
# The cost of the thread translation's stages before the cps marking
# ("--stage 8": safe functions, default arguments, lambda-lifting, the label
# table, boxing, rebinding of arguments, cps results, cuts after cps calls,
# each with its clean-up), against elaboration ("convert to ZOP" of
# "--stats"), on the front-end benchmark's input (no cps code: the stages
# find nothing to do) and on generated files of N units that give every one
# of these stages work (boxed locals, arrays and formals, globals and
# dereferences in cps arguments, cps results into fields, globals, statics,
# other types and nowhere, the short forms of the timed primitives, spawns
# capturing locals, cps calls in loops and switches). No unit grows with N,
# so the stages should grow linearly: their time per unit should stay about
# the same from row to row, as elaboration's does.
#
#   bench/stages.sh [file.i] [N...]    (default: bench/frontend.sh's input; 500 1000 2000)
#
# Prints the best of five runs of each entry and the stages' time per unit,
# and the processor time and peak memory of the whole road with the
# translation (the default) and without it (--donttav), one run each.
# Times under load are noisy; instruction counts (callgrind, toggled on
# Tav::doit and on Cabs2zop::convFile) are steady: on the front-end input
# the stages take 2.5 million against elaboration's 802 million; on 1,000,
# 2,000 and 4,000 units 619, 1,241 and 2,482 million against 501, 993 and
# 1,978 million (at 1,000 units 847 million when the search for nasty
# arguments unwound an exception, 678 million while the free variables were
# gathered in persistent sets, one insertion per use of a variable).
# The whole default road ("zoply --out o.c units.i") on 250 and 1,000 units:
# 3.6 and 15.6 s user, 325 MB and 1.27 GB peak (4.9 and 30.6 s, 625 MB and
# 2.47 GB while every control-flow graph the marking rebuilds at a repair
# walked each expression and type of the function for label addresses,
# even when the file takes none); on 50 units 3,017 million instructions
# (6,846 million before). With --donttav beside it (one run each, load
# about 95): 250, 500 and 1,000 units 3.28, 6.34 and 16.0 s and 214, 419
# and 826 MB against 0.08, 0.14 and 0.33 s and 16, 23 and 37 MB (4.21, 9.91
# and 17.5 s, 317, 626 and 1,244 MB before pieces took only their live
# variables). One run each at load 40 to 50: 250, 1,000 and 4,000 units
# 2.68, 10.6 and 52.0 s and 148, 557 and 2,204 MB against --donttav's
# 0.08, 0.32 and 1.14 s and 19, 40 and 125 MB (2.75 and 11.6 s, 239 and
# 921 MB while setting a function's formals made a new type each time and
# the conversion searched lists of its functions from the front).
# At load about 30, 250, 1,000 and 4,000 units: 1.76, 6.27 and 29.5 s,
# 132, 495 and 1,949 MB, 263,144, 1,055,216 and 4,248,218 output lines
# (2.09, 9.12 and 33.5 s, 142, 538 and 2,136 MB, the same lines, before the
# functionalisation's walks skipped expressions, the cps test on types
# stopped using a visitor, the lifting's live sets became bit sets and the
# allocator changed); --donttav 0.08, 0.22 and 1.26 s, 18, 38 and 116 MB.
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
[ -x "$zoply" ] || { echo "$zoply is missing: run scripts/build" >&2; exit 1; }
input=""
if [ $# -gt 0 ] && [ -f "$1" ]; then input=$1; shift; fi
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(500 1000 2000)
if [ -z "$input" ]; then
  input=$tmp/big.i
  big_input "$input"
fi

generate() {
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
out = ['#include "tav.h"', '#include <stdio.h>', '',
       '#pragma tav_no_retain("peek")',
       'struct rec { int f; double d; struct rec *next; };',
       'int glob;', 'int table[4];', 'int *kept;',
       'void keep(int *p) { kept = p; }',
       'int peek(const int *p) { return *p; }',
       '__attribute__((cps)) int step(int v) { tav_yield(); return v; }',
       '__attribute__((cps)) void twice(int *p) { tav_yield(); *p *= 2; }', '']
unit = '''__attribute__((cps)) int u{k}(int n, struct rec *p) {{
  int i, acc = {k}, cell = n, arr[4] = {{1, 2, 3, 4}};
  static int st;
  double d;
  keep(&cell);
  acc += peek(&acc);
  twice(&arr[1]);
  p->f = step(glob + table[n & 3]);
  glob = step(p->next ? p->next->f : 0);
  st = step(acc);
  d = step(*kept);
  step(1);
  acc += tav_sleep(0);
  acc += tav_sleep(0, 1);
  for (i = 0; i < n; i++) {{
    switch (i % 3) {{
    case 0: acc += step(i); break;
    case 1: arr[i & 3] += step(arr[0]); break;
    default: acc -= 1;
    }}
  }}
  tav_spawn {{ acc += step(cell); }}
  return acc + cell + (int)d + st;
}}
'''
for k in range(n):
    out.append(unit.format(k=k))
print('\n'.join(out))
PY
}

# The seconds of one timing entry of "--stats" (the names of the stages end
# with a line break, so their time stands on the next line).
entry() {
  awk -v name="$1" '$1 == name && $NF == "s" { print $(NF-1); exit }' "$2"
}

# run FILE: best of five "--stats --stage 8" runs of FILE: "elaboration stages"
run() {
  local best_e="" best_s="" e s
  for _ in 1 2 3 4 5; do
    "$zoply" --stats --stage 8 --out "$tmp/out.c" "$1" > "$tmp/stats" 2>&1 || {
      echo "zoply failed on $1:" >&2
      head -5 "$tmp/stats" >&2
      exit 1
    }
    e=$(awk '$1 == "convert" && $3 == "ZOP" { print $4; exit }' "$tmp/stats")
    s=$(entry tav "$tmp/stats")
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
    if [ -z "$best_e" ] || awk "BEGIN{exit !($e < $best_e)}"; then best_e=$e; fi
  done
  echo "$best_e $best_s"
}

printf '%-12s %12s %12s %16s %18s %18s\n' input "elab (s)" "stages (s)" "stages/unit (ms)" \
  "donttav (s, MB)" "default (s, MB)"
# The whole road, with the translation and without: processor time and
# peak memory of one run each (best_of).
road() {
  local t m
  read -r t m < <(best_of 1 "$zoply" "$@")
  awk -v t="$t" -v m="$m" 'BEGIN { printf "%.2f, %.0f", t, m / 1024 }'
}
report() {
  local name=$1 file=$2 units=$3 e s d r
  read -r e s < <(run "$file")
  d=$(road --donttav --out "$tmp/road.c" "$file")
  r=$(road --out "$tmp/road.c" "$file")
  awk -v n="$name" -v e="$e" -v s="$s" -v u="$units" -v d="$d" -v r="$r" 'BEGIN {
    per = u > 0 ? sprintf("%.3f", 1000 * s / u) : "-"
    printf "%-12s %12.3f %12.3f %16s %18s %18s\n", n, e, s, per, d, r }'
}
report frontend "$input" 0
for n in "${sizes[@]}"; do
  generate "$n" > "$tmp/units$n.c"
  gcc -m32 -E -I"$root/runtime" "$tmp/units$n.c" -o "$tmp/units$n.i"
  report "units $n" "$tmp/units$n.i" "$n"
done
