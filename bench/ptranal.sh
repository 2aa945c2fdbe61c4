#!/usr/bin/env bash
# Points-to analysis benchmark: what "--doptranal" costs next to the
# elaboration it follows, from the test driver's timing report ("--stats",
# entries "ptranal" and "convert to ZOP") and the peak resident memory of the
# whole run (/usr/bin/time). Two ways per input:
#   analysis   the constraints and compute_results, nothing printed;
#   queries    the same and one points-to query per variable ("--ptr_results",
#              printed to /dev/null).
# Inputs: zlib's library files with example.c merged in one run, libiberty's
# demangler (cp-demangle.c) alone and 22 of libiberty's files merged in one
# run (hash tables, splay trees, heaps, the demanglers, argument vectors),
# the front-end benchmark's file (libgcc's decimal conversion), all from the
# gcc-12 source tarball scripts/setup installs, and a generated
# pointer-heavy family at 1, 2, 4 and 8 times, whose time and memory should
# grow about linearly (at most about 2.2 times per doubling: the last two
# columns give the growth of the analysis' time, sampled where perf is, and
# of the memory it adds to the run from the member half as large).
#
# Measured on a shared machine under load (load 9 to 13 on 15 cores, other
# sessions' builds and tests running), pinned, best of 5 to 9:
#   decimal conversion: analysis 0.02 to 0.05 s against elaboration's 0.06
#     to 0.2 s; peak 96 MB against 61 MB without the analysis (1.56 times);
#   zlib and libiberty: about 0.005 s (elaboration 0.2 to 0.3 s), +7 MB;
#   family at 250, 500, 1,000, 2,000, 4,000 modules: memory added 8.0,
#     16.7, 34.3, 68.4, 137.5 MB (x2.08, x2.06, x1.99, x2.01); the analysis'
#     instructions (callgrind, the feature's run only) 41, 83, 166, 332 and
#     664 million, x2.00 each time, and its last-level read misses with a
#     4 MB cache simulated 87, 188, 402, 827 and 1,683 thousand (x2.15,
#     x2.14, x2.06, x2.04). The times under that load, 0.019, 0.039, 0.063,
#     0.18 and 0.20 s sampled (0.019, 0.027, 0.075, 0.150, 0.207 s by the
#     timing entry), vary by half from one series to the next and settle
#     nothing. Nearly idle (load 1 to 9, four series, pinned, best of 9,
#     sampled; the median of the series): 0.0121, 0.0282, 0.0530, 0.1169
#     and 0.245 s from 250 to 4,000 modules, x2.12 per doubling over the
#     whole range (steps x2.33, x1.88, x2.21, x2.10; the small members
#     still move by a third between series, the two largest steps were
#     x2.07 to x2.12 in every series). Before (65, 130, 262 and 523
#     million instructions, misses x2.45, x2.36, x2.21) the excess was in
#     the tables: the expressions' and lvals' indexes grown at every
#     insertion, a hash of every variable and name, a tree of functions,
#     a node per join and the allocations of scratch vectors, each reached
#     at random across the whole program. Earlier still, the expressions'
#     hash left out a cast's type and a sizeof's operand, and the
#     instructions grew x2.7 and x3.0.
#
#   bench/ptranal.sh [runs [input...]]   (inputs: zlib demangle libiberty big
#                                          fam1 fam2 fam4 fam8, all by default;
#                                          famN for any N: N times 250 modules)
source "$(dirname "$0")/common.bash"
zf=${ZOPLY_FEATURES:-$root/build/zoply_features}
runs=${1:-3}
shift || true
inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(zlib demangle libiberty big fam1 fam2 fam4 fam8)
unpack "$zlib_members" "$libbid_members" 'gcc-12.2.0/libiberty/*' 'gcc-12.2.0/include/*'
g=$tmp/gcc-12.2.0
zlib_inputs
gcc -m32 -w -E -include "$prelude" '-D__float128=long double' -DHAVE_STRING_H -DHAVE_STDLIB_H -I "$g/include" -I "$g/libiberty" \
  "$g/libiberty/cp-demangle.c" -o "$tmp/demangle.i"
# One set of feature macros for all, so that the merged declarations agree.
iberty="hashtab splay-tree argv concat cp-demangle cplus-dem xmalloc xstrdup xexit partition fibheap dyn-string
  safe-ctype md5 crc32 lbasename d-demangle rust-demangle cp-demint filename_cmp floatformat xmemdup"
iberty_files=()
for f in $iberty; do
  gcc -m32 -w -E -include "$prelude" '-D__float128=long double' -D_GNU_SOURCE -DHAVE_STRING_H -DHAVE_STDLIB_H \
    -DHAVE_LIMITS_H -DHAVE_UNISTD_H -DHAVE_STDINT_H -DHAVE_INTTYPES_H -I "$g/include" -I "$g/libiberty" \
    "$g/libiberty/$f.c" -o "$tmp/l-$f.i"
  iberty_files+=("$tmp/l-$f.i")
done
big_input "$tmp/big.i"

# A family member of n modules: each a list type with push, reverse and
# visit through a callback, a table of functions, heap cells and globals;
# each module's entry calls the previous one's, dropping its result (the
# analysis does not tell integers from pointers). Pointers stay within their
# module, so the points-to sets (and the printed results) grow linearly.
family() {
  local n=$1 i
  echo 'void *malloc(unsigned long); void free(void *);'
  for i in $(seq "$n"); do
    cat <<EOF
struct n$i { int v; struct n$i *next; int *data; };
int g$i[8]; int *gp$i = &g$i[0]; struct n$i *head$i;
static struct n$i *push$i(struct n$i *h, int *d) { struct n$i *c = malloc(sizeof *c); c->next = h; c->data = d; return c; }
static struct n$i *rev$i(struct n$i *l) { struct n$i *o = 0; while (l) { struct n$i *x = l->next; l->next = o; o = l; l = x; } return o; }
static int sum$i(struct n$i *c) { return c->v + *c->data; }
static int cnt$i(struct n$i *c) { return c != 0; }
static int (*tab$i[2])(struct n$i *) = {sum$i, cnt$i};
static int each$i(struct n$i *l, int (*f)(struct n$i *)) { int s = 0; for (; l; l = l->next) s += f(l); return s; }
int run$i(int k) {
  int j, s = 0; int *loc[4]; int **pp = &loc[0];
  for (j = 0; j < 4; j++) loc[j] = j & 1 ? gp$i : &g$i[j];
  for (j = 0; j < 8; j++) head$i = push$i(head$i, *pp + (j & 3));
  head$i = rev$i(head$i);
  s = each$i(head$i, tab$i[k & 1]);
EOF
    [ "$i" -gt 1 ] && echo "  run$((i - 1))(k + 1);"
    echo "  return s; }"
  done
  echo "int main(void) { return run$n(0) & 1; }"
}
for input in "${inputs[@]}"; do
  case $input in fam[0-9]*) family $((250 * ${input#fam})) >"$tmp/$input.c" ;; esac
done

# One measure, best of the runs: "analysis-s elaboration-s peak-KB".
measure() {
  local best="" line t e m
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%M" -o "$tmp/mem" "$zf" --stats --donttav --out /dev/null "$@" >/dev/null 2>"$tmp/err" ||
      { echo "failed: $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    t=$(timing_entry ptranal "$tmp/err")
    e=$(timing_entry "convert to ZOP" "$tmp/err")
    m=$(tail -1 "$tmp/mem")
    line="$t $e $m"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < ${best%% *})}"; then best=$line; fi
  done
  echo "$best"
}

# The analysis' user time read off a finer clock than the timing entry's:
# that entry's user time is split off the run's total in 4 ms ticks, too
# coarse for the smaller inputs (a best of runs then picks a lucky split).
# With perf on the machine: the user-space samples of a 5 kHz task clock
# from the first in the analysis' code to the first in the printing that
# follows it, best of the runs ("-" without perf). A faster clock costs the
# run more than it measures.
sampled() {
  command -v perf >/dev/null || { echo "-"; return; }
  local best="" n t
  for _ in $(seq "$runs"); do
    perf record -q -e task-clock -c 200000 -o "$tmp/perf.data" "$zf" --donttav --doptranal --out /dev/null "$@" \
      >/dev/null 2>&1 || { echo "-"; return; }
    n=$(perf script -i "$tmp/perf.data" -F ip,sym 2>/dev/null | awk '
      !s && ($2 ~ /^Ptranal::\(anonymous/ || $2 ~ /^Olf::solve/) { s = 1 }
      s && ($2 ~ /^Pretty::/ || $2 ~ /Printer/) { exit }
      s && $1 !~ /^ffff/ { n++ }
      END { print n + 0 }')
    t=$(awk -v n="$n" 'BEGIN { printf "%.4f", n * 0.0002 }')
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

printf '%-12s %8s %10s %10s %10s %10s %10s %8s %8s\n' input elab-s ptranal-s sampled-s queries-s elab-KB ptranal-KB \
  time-x mem-x
prev_t="" prev_m=""
for input in "${inputs[@]}"; do
  case $input in
    zlib) args=("${zlib_files[@]}") ;;
    libiberty) args=("${iberty_files[@]}") ;;
    demangle | big) args=("$tmp/$input.i") ;;
    *) args=("$tmp/$input.c") ;;
  esac
  read -r _ e0 m0 < <(measure "${args[@]}")
  read -r t1 e1 m1 < <(measure --doptranal "${args[@]}")
  read -r t2 _ _ < <(measure --doptranal --ptr_results "${args[@]}")
  gt="" gm="" ts="-"
  if [ "${input#fam}" != "$input" ]; then
    ts=$(sampled "${args[@]}")
    # The growth of the sampled time where there is one.
    t=$t1
    [ "$ts" = "-" ] || t=$ts
    if [ -n "$prev_t" ]; then
      gt=$(awk -v a="$t" -v b="$prev_t" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.001) }')
      gm=$(awk -v a="$((m1 - m0))" -v b="$prev_m" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
    fi
    prev_t=$t prev_m=$((m1 - m0))
  fi
  printf '%-12s %8s %10s %10s %10s %10s %10s %8s %8s\n' "$input" "$e0" "$t1" "$ts" "$t2" "$m0" "$m1" "$gt" "$gm"
done
