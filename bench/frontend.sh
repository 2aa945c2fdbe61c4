#!/usr/bin/env bash
# Front-end benchmark: "zoply --cabsonly" (lex, parse, print back) against
# "gcc -m32 -fsyntax-only" on the same large preprocessed C file, side by
# side (zoply models a 32-bit target, so gcc checks for one too).
#
#   bench/frontend.sh [file.i] [runs]
#
# Without a file it uses libgcc's decimal-conversion source from Debian's
# gcc-12-source package (about 150,000 lines once preprocessed), which
# scripts/setup installs. Prints the best processor time and the peak
# resident memory of each over the runs (5 by default), and their ratios
# against the targets. On the default input, median of 9 runs pinned to one
# processor of a heavily loaded machine (runs of the two interleaved):
# processor time 0.14 s against gcc's 0.46 s (0.30 of it; 0.17 s before
# words were interned and the expression rules' pass-through levels cut,
# 1,046 M instructions then, 807 M now), peak 42 MB against gcc's 60 MB
# (0.70 of it; 50 MB before brace lists moved into the parse arena).
source "$(dirname "$0")/common.bash"
zoply=${ZOPLY:-$root/build/zoply}
runs=${2:-5}

input=${1:-}
if [ -z "$input" ]; then
  big_input "$tmp/input.i"
  input=$tmp/input.i
fi
echo "input: $input ($(wc -l < "$input") lines, $(wc -c < "$input") bytes)"

read -r zt zm < <(best_of "$runs" "$zoply" --cabsonly "$tmp/out.c" "$input")
read -r gt gm < <(best_of "$runs" gcc -m32 -fsyntax-only -w -x c "$input")
printf '%-28s %8s s %10s KB\n' "zoply --cabsonly" "$zt" "$zm" "gcc -m32 -fsyntax-only" "$gt" "$gm"
awk -v zt="$zt" -v gt="$gt" -v zm="$zm" -v gm="$gm" \
  'BEGIN { printf "processor time zoply/gcc: %.2f (target at most 0.5)   peak memory zoply/gcc: %.2f (target at most 0.8)\n", (gt > 0 ? zt / gt : 0), zm / gm }'
