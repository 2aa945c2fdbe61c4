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
# columns give the growth of the analysis' time and of the memory it adds
# to the run from the member half as large).
#
# Measured on a loaded machine (load 20 on 15 cores), best of 9 to 15:
#   decimal conversion: analysis 0.06 to 0.08 s against elaboration's 0.19
#     to 0.31 s; peak 110 MB against 73 MB without the analysis (1.51 times);
#   zlib and libiberty: about 0.01 s (elaboration about 0.2 s), +7 MB;
#   family at 250, 500, 1,000, 2,000 modules: analysis 0.014, 0.042, 0.092,
#     0.203 s (x3.0, x2.19, x2.21), memory added 8.0, 16.5, 34.0, 66.2 MB
#     (x2.06, x2.06, x1.95); the instructions of the analysis (callgrind, the
#     feature's run only) 65, 130, 262 and 523 million, x2.00 each time. The
#     first step's time is cache: with a 4 MB last-level cache simulated,
#     the analysis' read misses grow x2.5, x2.4, x2.2 while its
#     instructions double, the 250 modules' program being still in the
#     caches from elaboration. Before, the expressions' hash left out a
#     cast's type and a sizeof's operand: a null pointer cast to each
#     module's structure type shared one chain of slots, each insertion
#     walked the chain and compared the keys, and the instructions grew x2.7
#     and x3.0 (213, 576 and 1,744 million at 500 to 2,000 modules), the
#     time 1.95, 3.05 and 3.49 times per doubling.
#
#   bench/ptranal.sh [runs [input...]]   (inputs: zlib demangle libiberty big
#                                          fam1 fam2 fam4 fam8; all by default)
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
for k in 1 2 4 8; do family $((250 * k)) >"$tmp/fam$k.c"; done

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

printf '%-12s %8s %10s %10s %10s %10s %8s %8s\n' input elab-s ptranal-s queries-s elab-KB ptranal-KB time-x mem-x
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
  gt="" gm=""
  if [ "${input#fam}" != "$input" ]; then
    if [ -n "$prev_t" ]; then
      gt=$(awk -v a="$t1" -v b="$prev_t" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 0.001) }')
      gm=$(awk -v a="$((m1 - m0))" -v b="$prev_m" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')
    fi
    prev_t=$t1 prev_m=$((m1 - m0))
  fi
  printf '%-12s %8s %10s %10s %10s %10s %8s %8s\n' "$input" "$e0" "$t1" "$t2" "$m0" "$m1" "$gt" "$gm"
done
