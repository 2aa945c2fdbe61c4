#!/usr/bin/env bash
# The cost of one long cps function: N statements of one kind, each holding
# a cps call, in a single function (the units of bench/stages.sh and
# bench/marking.sh are many small functions instead). The kinds:
#   loop    for (i = 0; i < 2; i++) { if (i == x) continue; s += tick(i); }
#   switch  switch (tick(k) % 3) { case 0: s++; break; case 1: s += tick(2); default: s--; }
#   while   while (s > 1000) s = tick(s / 2);
#   call    s += tick(k);
#   mix     the four in turn
# Every statement cuts the function into pieces, and each piece should carry
# only the variables live into it, so time, peak memory and output should
# all grow linearly with N: about 2 times per doubling.
#
#   bench/longfun.sh [KIND...] [-- N...]   (default: all kinds; 25 50 100 200 400)
#
# Prints, per kind and N, the default road's processor time (user + system,
# best of two runs), its peak resident memory and the lines of its output.
# A run longer than $LIMIT seconds (default 120) is cut and shown as such.
# Output lines at N = 25 / 50 / 100: loop 4,623 / 9,048 / 17,898 (11,117 /
# 34,988 / - when every piece took every variable of the pieces after it),
# call 1,184 / 2,184 / 4,185 (2,632 / 8,092 / 28,087), peak memory of call
# 10 / 12 / 19 MB (11 / 18 / 55 MB). Times grew 5 to 13 times per doubling
# (loop at 50: 3.4 s, at 100: 45 s) while each repair of the marking rebuilt
# the graph of every nested piece and visited the function from its start;
# with the turn starting in the piece the repair changed, loop 25 / 50 / 100
# / 200 / 400 take 0.08 / 0.29 / 1.08 / 5.5 / 29 s and 15 / 24 / 55 / 166 /
# 584 MB (load about 20), still 4 to 6 times per doubling: about half the
# turns still start at the top-level function and rebuild its whole graph.
# Output lines at N = 25 / 50 / 100 / 200 / 400 (every mode grows alike):
# loop 4,963 / 9,563 / 18,763 / 37,163 / 74,241, switch 5,107 / 9,857 /
# 19,357 / 38,357 / 76,508, while 2,356 / 4,331 / 8,281 / 16,181 / 31,981,
# call 1,349 / 2,349 / 4,350 / 8,367 / 16,367, mix 3,799 / 7,241 / 13,864 /
# 27,414 / 54,514: 1.9 to 2.0 times per doubling, each piece carrying only
# its live variables (at most 4 in a 40-statement mix). Time at 400, load
# about 30: loop 25 s, switch 25 s, while 4.5 s, call 0.25 s, mix 9.1 s
# (38, 52, 9.8, 0.43 and 16 s before the functionalisation's walks skipped
# expressions, the cps test on types stopped using a visitor and the
# allocator changed).
# With the repair requests returned by an explicit walk (they were thrown
# through the visitor engine, whose unwinding over a nest as deep as the
# function took about 70% of the instructions) and a resumed turn going on
# into the functions around its start, N = 25 / 50 / 100 / 200 / 400 (load
# 15 to 20, before -> after, with the other stages' work of the same days;
# time and peak memory):
#   loop   0.11 / 0.48 / 1.90 / 7.93 / 35.1 s -> 0.02 / 0.07 / 0.28 / 0.80 / 4.40 s,
#          157 -> 112 MB at 400
#   switch 0.11 / 0.42 / 2.05 / 8.79 / 44.5 s -> 0.03 / 0.10 / 0.50 / 2.19 / 13.9 s,
#          435 -> 362 MB at 400
#   while  0.05 / 0.13 / 0.44 / 1.48 / 7.27 s -> 0.03 / 0.06 / 0.16 / 0.59 / 4.06 s
#   call   0.02 / 0.03 / 0.05 / 0.11 / 0.42 s -> 0.02 / 0.02 / 0.05 / 0.10 / 0.34 s
#   mix    0.04 / 0.14 / 0.72 / 3.28 / 13.4 s -> 0.04 / 0.08 / 0.27 / 1.34 / 6.83 s
# Output lines unchanged (loop 4,963 / 9,563 / 18,763 / 37,163 / 74,241).
# Still 3 to 6 times per doubling from 100 on: each statement of the
# top-level function costs two repairs there, and each of those turns
# rebuilds and walks the function from its start; and every cut moves (and
# copies) the whole rest of its block into the new piece, 80,604 statements
# over the 502 cuts of switch at 100, 321,204 at 200.
# With the statements after a cut's label moved instead of copied, and the
# label's scope found by a walk that stops at the label, load about 25,
# before -> after: loop 0.28 / 1.92 / 9.18 s -> 0.14 / 0.62 / 4.27 s at
# 100 / 200 / 400, switch 0.65 / 4.75 / 21.4 -> 0.30 / 1.70 / 8.39 s,
# while 3.44 -> 0.88 s, mix 6.51 -> 2.35 s at 400; peak memory at 400
# switch 362 -> 127 MB, loop 111 -> 41 MB. Callgrind at 100 / 200:
# switch 1,308 / 5,345 -> 940 / 3,431 M instructions. Still about 3.5
# times per doubling: the turns that start at the top-level function.
# With those turns started in the function that holds every change of the
# cut before (and the cut's visit, the graphs' case search and the walk's
# frame search kept short), load about 20, N = 100 / 200 / 400, before ->
# after: loop 0.12 / 0.52 / 2.59 -> 0.08 / 0.31 / 1.15 s, switch 0.20 /
# 0.79 / 5.13 -> 0.15 / 0.42 / 1.47 s, mix 0.12 / 0.34 / 1.80 -> 0.05 /
# 0.16 / 0.67 s; callgrind at 400: switch 11,339 -> 5,805 M, loop 7,633
# -> 4,408 M. Still about 3.5 times per doubling (docs/PERFORMANCE.md).
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
[ -x "$zoply" ] || { echo "$zoply is missing: run scripts/build" >&2; exit 1; }
limit=${LIMIT:-120}
kinds=() sizes=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do kinds+=("$1"); shift; done
[ $# -gt 0 ] && shift
sizes=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(loop switch while call mix)
[ ${#sizes[@]} -gt 0 ] || sizes=(25 50 100 200 400)

generate() {
  python3 - "$1" "$2" <<'PY'
import sys
kind, n = sys.argv[1], int(sys.argv[2])
stmts = {
    'loop': 'for (i = 0; i < 2; i++) {{ if (i == x) continue; s += tick(i); }}',
    'switch': 'switch (tick({k}) % 3) {{ case 0: s++; break; case 1: s += tick(2); default: s--; }}',
    'while': 'while (s > 1000) s = tick(s / 2);',
    'call': 's += tick({k});',
}
order = ['loop', 'switch', 'while', 'call']
out = ['#include "tav.h"', '#include <stdio.h>', '',
       '__attribute__((cps)) int tick(int v) { tav_yield(); return v; }', '',
       '__attribute__((cps)) void longf(int x) {', '  int i, s = 0;']
for k in range(n):
    kd = order[k % 4] if kind == 'mix' else kind
    out.append('  ' + stmts[kd].format(k=k))
out += ['  printf("%d\\n", s);', '}', '',
        'int main(void) {', '  tav_spawn longf(1);', '  return 0;', '}']
print('\n'.join(out))
PY
}

printf '%-7s %5s %10s %10s %12s\n' kind N "time (s)" "peak (MB)" "out (lines)"
for kind in "${kinds[@]}"; do
  for n in "${sizes[@]}"; do
    generate "$kind" "$n" > "$tmp/long.c"
    gcc -m32 -E -I"$root/runtime" "$tmp/long.c" -o "$tmp/long.i"
    best_t="" best_m=""
    for _ in 1 2; do
      if ! /usr/bin/time -f "%U %S %M" -o "$tmp/time" timeout "$limit" "$zoply" --out "$tmp/out.c" "$tmp/long.i" \
        >/dev/null 2>"$tmp/err"; then
        best_t=over best_m=""
        break
      fi
      read -r u s m < <(tail -1 "$tmp/time")
      t=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')
      if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
      if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
    done
    if [ "$best_t" = over ]; then
      printf '%-7s %5d %10s %10s %12s\n' "$kind" "$n" "> $limit" - -
    else
      printf '%-7s %5d %10.2f %10.1f %12d\n' "$kind" "$n" "$best_t" "$(awk -v m="$best_m" 'BEGIN{print m/1024}')" \
        "$(wc -l < "$tmp/out.c")"
    fi
  done
done
