#!/usr/bin/env bash
# Whole-pipeline benchmark: zoply's roads -- "--cabsonly" (parse, print
# back), "--donttav --out" (parse, elaborate, print) and the default road
# (the thread translation on) -- against "gcc -m32 -fsyntax-only", on two
# inputs of about 150,000 lines: the table-heavy one (bench/frontend.sh's,
# libgcc's decimal conversion, most of it tables of constants) and code made
# of functions (common.bash's funcs_input: libiberty, zlib, libdecnumber,
# libbacktrace and libgomp merged by zoply into one file). Then the
# instructions of the default road by phase (callgrind), and the growth of
# the run on generated inputs: each shape at N and at 2N, whose time ratio
# should stay near 2 (renaming, joining and labelling are linear).
#
#   bench/pipeline.sh [file.i] [runs]   (NO_CALLGRIND=1 and NO_SHAPES=1 skip parts)
#
# Each road runs RUNS times (3 by default), each run followed by one of gcc
# on the same input, so that both meet the same load; the medians of user
# time and peak memory are compared. The machine the figures were taken on
# was shared by several sessions (load 70 to 100 on 15 cores): times moved
# by half between series, gcc's from 0.38 to 0.72 s; the instructions are
# the steady figures.
#
# Function-heavy input, default road, million instructions (callgrind):
#   phase                         before   after
#   parse                            664     664
#   elaboration                    1,929   1,900
#   thread translation               229     192
#     clean-up after stages           21     19
#     alpha-conversion                49     50
#     removal of unused decls        130     93
#     the other stages                29     31
#   printing                         610     611
#   whole run                      3,488   3,399
# Peak memory 120 MB before, 101 to 104 MB after (gcc 61 MB): the declarator
# that elaboration wraps for each cast and each declared name was a node of
# the parse arena kept to the end of the file (11.5 MB). User time against
# gcc's, medians of 7 paired runs (one series each): before --cabsonly 0.53,
# --donttav 1.51, default 2.37; after --cabsonly 0.34, --donttav 1.75, default
# 2.12 (gcc at 0.58 to 0.72 s in that series), peak memory 1.66 of gcc's. The
# targets (default road at most 1.0 of gcc's time and 1.3 of its memory,
# --donttav at most 0.8) are not reached: elaboration, parsing and printing
# are 3,175 of the 3,399 million. Table-heavy input, after: --cabsonly 0.29,
# --donttav 0.62, default 0.56 of gcc's user time, peak memory 0.69, 1.00,
# 1.00; 1,755 million instructions (1,765 before: parse 592, elaboration 779
# to 782, the default road's stages 53 to 44, of which the removal of unused
# declarations 38 to 30 and alpha-conversion 8, printing 334). These figures
# were taken on the function-heavy input as the code at the start merged it
# (150,869 lines); with the builtins' prototypes the merger writes 149,812
# lines (libgomp's oacc-init.c, which calls a builtin zoply refuses, is out).
# Then, on the 149,809 lines the merger writes (million instructions, before
# -> after): parse 659 -> 659, elaboration 1,926 -> 1,145, thread translation
# 191 -> 160 (removal of unused declarations 92 -> 62), printing 605 -> 522,
# whole run 3,420 -> 2,505; peak memory 111.8 -> 78.0 MB (1.85 -> 1.29 of
# gcc's 60.4 MB); user time against gcc's, medians of 7 paired runs: default
# road 2.20 -> 1.59 to 1.79, --donttav 1.78 -> 1.45 to 1.53. A plain type name
# (most casts) is elaborated once per spelling and its type shared, bodies
# without labels skip the label walk, type signatures are built less often,
# keyword types and parameterless attributes are shared. Table-heavy input:
# 1,760 -> 1,733 million (elaboration 780 -> 753), memory unchanged.
#
# Then the parse-tree side and the printer (input merged as now, 149,809
# lines; million instructions, default road, before -> after): parse 677 ->
# 677, elaboration 1,873 -> 1,838 (the removal of parentheses 118 -> 84: the
# parser marks the definitions it built none in), thread translation 188 ->
# 188, printing 540 -> 460 (a table's cast texts kept per global by type),
# whole run 3,317 -> 3,201; table-heavy 1,700 -> 1,693. Times and peak
# memory within the noise of the loaded machine (function-heavy default road
# 2.14 to 2.78 of gcc's user time, 1.86 of its memory, either side).#
# Earlier series on the table-heavy input (150,000 lines, most of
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

# paired RUNS ZOPLY-ARGS...: RUNS runs of zoply with the arguments, each
# followed by one of "gcc -m32 -fsyntax-only" on the input (the last
# argument), so that both meet the same load; prints the medians of zoply's
# user time and peak memory and of gcc's, as "zt zm gt gm" (s, KB).
paired() {
  local n=$1 i z g
  shift
  : >"$tmp/pz"
  : >"$tmp/pg"
  for ((i = 0; i < n; i++)); do
    /usr/bin/time -f "%U %M" -o "$tmp/time" "$zoply" "$@" >/dev/null 2>"$tmp/err" ||
      { echo "failed: $zoply $*" >&2; head -5 "$tmp/err" >&2; exit 1; }
    tail -1 "$tmp/time" >>"$tmp/pz"
    /usr/bin/time -f "%U %M" -o "$tmp/time" gcc -m32 -fsyntax-only -w -x c "${@: -1}" >/dev/null 2>&1
    tail -1 "$tmp/time" >>"$tmp/pg"
  done
  med() { sort -n -k"$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'; }
  echo "$(med "$tmp/pz" 1) $(med "$tmp/pz" 2) $(med "$tmp/pg" 1) $(med "$tmp/pg" 2)"
}

# phases FILE ARGS...: the instructions (millions, callgrind) of a run of
# zoply by phase: parse, elaboration, the thread translation's stages that
# do anything on a file without cps code (the clean-up after the first
# stage, alpha-conversion, the removal of unused declarations, the rest
# together) and printing.
phases() {
  local f=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$zoply" "$@" >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --threshold=100 "$tmp/cg" 2>/dev/null | awk -v f="$f" '
    function m(x) { gsub(",", "", x); return x / 1e6 }
    / PROGRAM TOTALS/ { total = m($1) }
    /\[.*zoply\]$/ {
      if ($0 ~ /:Frontend::parse_to_cabs\(/) parse = m($1)
      else if ($0 ~ /:Cabs2zop::convFile\(/) elab = m($1)
      else if ($0 ~ /:Main::processOneFile\(/) proc = m($1)
      else if ($0 ~ /:Tav::\(anonymous namespace\)::cleanFunction\(/) clean = m($1)
      else if ($0 ~ /:Zop::uniqueVarNames\(/) alpha = m($1)
      else if ($0 ~ /:Rmtmps::removeUnusedTemps\(/) rm = m($1)
      else if ($0 ~ /:Zop::dumpFile\(/) pr = m($1)
    }
    END { tav = proc - pr
          printf "%-10s %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f %7.0f   (million instructions)\n", f, total, parse,
            elab, tav, clean, alpha, rm, tav - clean - alpha - rm, pr }'
}

tables=${1:-}
if [ -z "$tables" ]; then
  big_input "$tmp/tables.i"
  tables=$tmp/tables.i
  funcs_input "$tmp/funcs.c"
  inputs=("$tables" "$tmp/funcs.c")
else
  inputs=("$tables")
fi
for input in "${inputs[@]}"; do
  echo "input: $input ($(wc -l <"$input") lines, $(wc -c <"$input") bytes)"
  for road in --cabsonly --donttav default; do
    case $road in
      --cabsonly) args=(--cabsonly "$tmp/out.c") ;;
      --donttav) args=(--donttav --out "$tmp/out.c") ;;
      default) args=(--out "$tmp/out.c") ;;
    esac
    read -r zt zm gt gm < <(paired "$runs" "${args[@]}" "$input")
    awk -v r="$road" -v zt="$zt" -v zm="$zm" -v gt="$gt" -v gm="$gm" 'BEGIN {
      printf "  %-10s %6.2f s %8d KB   gcc %6.2f s %8d KB   user time/gcc %.2f   peak memory/gcc %.2f\n", r, zt, zm, gt, gm,
        (gt > 0 ? zt / gt : 0), zm / gm }'
  done
done
if command -v valgrind >/dev/null && [ -z "${NO_CALLGRIND:-}" ]; then
  printf '%-10s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' input total parse elab tav clean alpha rmtmps other print
  for input in "${inputs[@]}"; do phases "$(basename "$input")" --out "$tmp/out.c" "$input"; done
fi

[ -z "${NO_SHAPES:-}" ] || exit 0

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
