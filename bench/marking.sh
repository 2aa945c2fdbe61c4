#!/usr/bin/env bash
# The cost of the cps marking and of the removal of forwarders on files of
# many cps functions that each need every kind of repair (cps calls in the
# cases of a switch inside a loop, break and continue beside them, gotos in
# and out, nested loops, value chains, a backward goto, a switch in a do
# loop). No function grows with N, so both stages should grow linearly:
# the time per function should stay about the same from row to row.
#
#   bench/marking.sh [N...]      (default: 40 300 1000)
#
# Prints, for each N, the whole run, the two stages and the marking's time
# per function (best of two runs each). On a loaded machine, N = 300: the
# run 1.54 s and the marking 0.63 s (2.1 ms per function) before the
# clean-up between turns kept to blocks and the marking to statements and
# instructions, 1.13 s and 0.42 s (1.4 ms per function) after.
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
[ -x "$zoply" ] || { echo "$zoply is missing: run scripts/build" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(40 300 1000)

# N cps functions of five shapes in turn, callers of eight of them each,
# and a main that spawns the callers.
generate() {
  python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
out = ['#include "tav.h"', '#include <stdio.h>', '',
       '__attribute__((cps)) int step(int v) {', '  tav_yield();', '  return v;', '}', '']
shapes = [
'''__attribute__((cps)) int f{k}(int n) {{
  int i, acc = {k};
  for (i = 0; i < n; i++) {{
    switch (i % 4) {{
    case 0:
      acc += step(1);
      break;
    case 1:
      if (acc > 5000)
        break;
      acc += step(10);
    case 2:
      acc += step(100);
      continue;
    default:
      goto skip;
    }}
    acc += 1000;
  skip:
    if (i == 5)
      goto done;
  }}
done:
  return acc;
}}
''',
'''__attribute__((cps)) int f{k}(int n) {{
  int i, j, acc = 0;
  for (i = 0; i < n; i++) {{
    j = 0;
    while (1) {{
      if (j > i)
        break;
      acc += step(j);
      j++;
      if (j % 3 == 0)
        continue;
      acc++;
    }}
  }}
  return acc + {k};
}}
''',
'''__attribute__((cps)) int f{k}(int n) {{
  int a, b, c;
  a = step(n);
  b = step(a);
  if (b > 3) {{
    c = step(b + 1);
    return c + 1;
  }}
  c = step(a * 2);
again:
  c = c - 1;
  if (c > {k} % 7)
    goto again;
  return step(c);
}}
''',
'''__attribute__((cps)) int f{k}(int n) {{
  int i = 0, acc = 0;
  do {{
    if (i & 1) {{
      switch (i) {{
      case 1: acc += step(i); break;
      case 3: acc -= step(i);
      case 5: acc += 2; break;
      default: acc += step(7);
      }}
    }}
    i++;
  }} while (i < n);
  return acc;
}}
''',
'''__attribute__((cps)) void g{k}(int *out, int n) {{
  int x = n;
  if (x > 2)
    goto big;
  x = step(x) + 1;
  goto end;
big:
  while (x > 0) {{
    x = x - step(2);
    if (x == 1)
      break;
  }}
end:
  *out = x;
}}
__attribute__((cps)) int f{k}(int n) {{
  int r;
  g{k}(&r, n);
  return r;
}}
''']
for k in range(n):
    out.append(shapes[k % len(shapes)].format(k=k))
runs = (n + 7) // 8
for r in range(runs):
    out.append(f'__attribute__((cps)) void run{r}(void) {{')
    out.append('  int s = 0;')
    for k in range(8 * r, min(n, 8 * r + 8)):
        out.append(f'  s += f{k}(8);')
    out.append('  printf("%d\\n", s);')
    out.append('}')
out.append('int main(void) {')
for r in range(runs):
    out.append(f'  tav_spawn run{r}();')
out.append('  return 0;')
out.append('}')
print("\n".join(out))
PY
}

# The seconds of one timing entry in the "--stats" report (the entry's
# name stands on its own line, its time on the next).
entry() { awk -v name="$1" '$0 ~ "^ *" name "$" { getline; print $1; exit }' "$2"; }

printf '%6s %10s %12s %12s %16s\n' N "run (s)" "marking (s)" "forwarders" "marking/fn (ms)"
for n in "${sizes[@]}"; do
  generate "$n" > "$tmp/many$n.c"
  gcc -m32 -E -I"$root/runtime" "$tmp/many$n.c" -o "$tmp/many$n.i"
  best_total="" best_mark="" best_id=""
  for _ in 1 2; do
    "$zoply" --stats --out "$tmp/out.c" "$tmp/many$n.i" > "$tmp/stats" 2>&1 || {
      echo "zoply failed on $n functions:" >&2
      head -5 "$tmp/stats" >&2
      exit 1
    }
    total=$(awk '$1 == "TOTAL" { print $2; exit }' "$tmp/stats")
    mark=$(entry "Cps marking" "$tmp/stats")
    id=$(entry "Remove identity functions" "$tmp/stats")
    if [ -z "$best_total" ] || awk "BEGIN{exit !($total < $best_total)}"; then
      best_total=$total best_mark=$mark best_id=$id
    fi
  done
  awk -v n="$n" -v t="$best_total" -v m="$best_mark" -v i="$best_id" \
    'BEGIN { printf "%6d %10.3f %12.3f %12.3f %16.2f\n", n, t, m, i, 1000 * m / n }'
done
